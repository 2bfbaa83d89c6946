// The backlog benchmark: kept records written back to their target beside CSV groups of 10 ms.
#pragma once
#include <QJsonObject>

// 100,000 kept records (20,000 with `quick`) written back to an SQLite file and, when the test
// MariaDB server is there, to MariaDB, each beside 63 CSV groups of 10 ms: records a second, and
// the most slots any CSV group lost meanwhile. Prints its rows.
QJsonObject MeasureKeptBacklog(bool quick);

// 64 CSV groups of 10 ms whose folder is away for 8 s, then back: the share of the outage's slots
// in the files at the end, the fewest slots a group wrote in a second after, and lines twice.
QJsonObject MeasureKeptOutage();
