#pragma once

#include <functional>

class TApplication;
class TForm1;

namespace Start
{

// The program's run from its start to its end: the folder book made ready
// (or nothing, for a book on a server), what a killed run left removed,
// the main window shown or the run handed to one already running, the
// event loop. `shown` is told the window once it is up, before the loop
// starts. The run's exit status.
int run(TApplication& app, const std::function<void(TForm1&)>& shown = {});

} // namespace Start
