#pragma once

#include <functional>

#include <QString>

namespace tavlo {
namespace test {

// Runs part of a test as an ordinary user, so that the refusals of permission checks, all of which the super-user
// passes, are tested wherever the suite runs. The body is given a new folder of that user's own, with HOME,
// XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR pointing at folders inside it, so that what
// reads them (the settings, the security-advice counters) works as that user; the folder is removed afterwards.
//
// Run by an ordinary user, the body runs in this process and the variables are set back afterwards. Run by the
// super-user, it runs in a child process that has given up root for good, for a user and group id that no user or
// group on the machine has: nothing of root's, such as the test root, is within its reach, nor are the changes it
// makes to memory within the caller's. Its failures fail the calling test (and are shown as they happen); where the
// system does not let a process give up root, the calling test is skipped with the reason, and a child still running
// after two minutes is killed and fails it. The caller goes on after the call either way.
void runAsOrdinaryUser(const std::function<void(const QString& folder)>& body);

} // namespace test
} // namespace tavlo
