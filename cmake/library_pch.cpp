// Nothing of its own: the source of the object library that makes the libraries' precompiled
// header (nimbrel_library_pch).
