// nimbrel: the desktop application (app/views/tessary_app.hpp tells its command line).
#include "app/views/tessary_app.hpp"

int main(int argc, char** argv) { return Nimbrel::Views::runTessaryApp(argc, argv); }
