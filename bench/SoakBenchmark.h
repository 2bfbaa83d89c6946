// The saver's memory over a long run (ledgrix-bench --only soak): see SoakBenchmark.cpp.
#pragma once
#include <QString>

namespace SoakBenchmark {

// Runs the soak, two "hours" of 60 minutes (of 3 with `quick`), prints its figures and writes
// them to `out`. Returns the program's exit status: 0 when the saver ran to the end and its second
// hour grew by less than 1 MB.
int Run(bool quick, const QString& out);

}  // namespace SoakBenchmark
