#pragma once
// Main of modBase: the start-up procedure, and the only code that runs
// before the first window is shown. It sets up the session, connects, lets
// the user choose a firm when more than one is enabled, reads the two host
// options, shows the login dialog and opens the main window, which it
// leaves open (modeless) when it returns.
void Main();
