#pragma once

class VersionProvider;

// The whole program, as main runs it: settings and logging, the services (with the application object and the
// translation), then either the version box or the main window and the event loop. Takes main's arguments and
// returns the process's exit code: 0 after the version box, the event loop's result after a normal run, -1
// when the logging library failed and 1 when anything else failed (the error is printed and, once an
// application object exists, shown). When no display can be opened, the process ends with status 1 as the
// services make the application object, after one line on the terminal that says so; when a platform plug-in fails
// for another reason, after the toolkit's lines that name it (see Services).
int runProgram(int argc, char** argv);

// The box that names the program and its version, shown until the user closes it.
void showVersionInformation(VersionProvider& versionProvider);
