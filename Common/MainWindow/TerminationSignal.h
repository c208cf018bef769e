// SIGTERM and SIGINT. While the game's message loop runs, either one ends
// the program as closing it would, without the quit question: the main
// window's 100 ms timer sees the request and posts the quit message, which
// ends an open modal box unanswered; the message loop then destroys the
// window, so the whole shut-down (tasks told, settings and global save
// written, the shut-down hooks) runs in its usual order; signals during the
// shut-down change nothing. Before the loop starts (start-up, the boot dialog) a signal
// has its default effect.
#pragma once

// Installs the handlers (the previous ones are kept for RestoreTerminationSignals).
void InstallTerminationSignals();
// Requests are taken (true: the message loop runs) or not (false).
void AcceptTerminationRequests(bool accept);
// The signal received while requests were taken (0: none); taking it clears it.
int TakeTerminationRequest();
// Puts the handlers that were there before InstallTerminationSignals back.
void RestoreTerminationSignals();
