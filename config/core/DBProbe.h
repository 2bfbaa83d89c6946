// Probing a live database while a save group is configured: its tables, the columns of one
// table, and a group's connection, table and fields. Nothing is written to a database.
#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "common/Settings.h"
#include "config/core/ConfigState.h"
#include "platform/ado/Ado.h"

namespace DBProbeUtil {

// The tables of the database that the type offers (worksheets for the Excel types), in the
// provider's order, into names 1..count (at most the table's last slot). The engine's own
// tables are never offered. False when the table list cannot be read; `why` (if given) then
// gets the driver's error text.
bool ListDBTables(ado::Connection& conn, const QString& typeName, int32_t& count, std::vector<QString>& names,
                  QString* why = nullptr);
// The columns of a table into fields 1..count; no row is read. False for an empty table name,
// a type without a query, or a table that cannot be opened (`why` as above).
bool ListTableFields(ado::Connection& conn, const QString& tableName, const QString& typeName, int16_t& count,
                     std::vector<TableFieldInfo>& fields, QString* why = nullptr);
// Opens the database of the settings on `conn`, the way the saver opens one of the type
// (upper-cased): SQL Server and MySQL through their own openers, every other type through the
// general one. False when it cannot be opened; `why` (if given) then gets the reason.
bool OpenGroupConnection(ado::Connection& conn, const xSvcSettings& s, const QString& type,
                         QString* why = nullptr);
// The lines of a box that reports a failed connection or listing, with the driver's reason on a
// line of its own beneath them when there is one.
QStringList WithReason(QStringList lines, const QString& why);
// Opens the group's database on a connection of its own and checks its table and every field
// name (any letter case). The connection is closed before any box shows; failures are shown when
// `showMessages`, success always is.
bool TestDBConnection(SaveGroupRecord& group, bool showMessages);

// The query that gives a table's columns and no row: the name in brackets (a "]" doubled) or,
// for MySQL and Oracle, as it stands. Empty for a type without a query, and for a MySQL or
// Oracle name that would need quotes (it could end the statement or add one of its own).
QString FieldListQuery(const QString& typeName, const QString& tableName);

}  // namespace DBProbeUtil
