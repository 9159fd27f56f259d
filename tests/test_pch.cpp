// Nothing of its own: the source of the object libraries that make the tests' precompiled
// headers (nimbrel_test_pch).
