#pragma once
// The desktop application: one Gtk::Application ("app.orvel.Nimbrel", a single instance over
// D-Bus), one main window, the settings window, the app menu's commands with their keys, the
// system notifications' click action and an orderly quit that stops every local service.
//
//   nimbrel [--background] [--data-root DIR] [--ports WEB,DATABASE,COMPANION] [--trace]
//           [--install-desktop-entry] [nimbrel://open?url=...]
//
// A second start hands its command line to the running instance: without --background it
// brings the main window to the front, with it (the browser host's playlist hand-off) it only
// makes sure the application runs. --data-root and --ports are for tests and the benchmarks:
// another data folder and other ports than the application's. --trace prints the process id,
// the window's first frame with its size, the settings window's first frame, each state of the local services and each
// notice on standard output, one line each. --install-desktop-entry writes the desktop entry and the handler of
// nimbrel: links, then ends.
namespace Nimbrel::Views {

int runTessaryApp(int argc, char** argv);

}  // namespace Nimbrel::Views
