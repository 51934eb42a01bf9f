#pragma once
// The workbook tests' view of .xlsx files through openpyxl (xlsx_tool.py):
// files made the way others make them, and files read the way a user's
// spreadsheet program reads them.
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

// An empty interpreter path starts nothing, and every read then looks like
// an empty workbook: refuse to build instead (vl_use_xlsx_tool sets both).
static_assert(
    sizeof(VL_XLSX_PYTHON) > 1 && sizeof(VL_XLSX_TOOL) > 1, "vl_use_xlsx_tool() sets the interpreter");

namespace xlsx
{

inline QByteArray run(const QStringList& arguments)
{
    QProcess python;
    python.start(QStringLiteral(VL_XLSX_PYTHON), QStringList { QStringLiteral(VL_XLSX_TOOL) } + arguments);
    // Bounded only against a hang; a loaded machine may need long.
    const bool finished = python.waitForFinished(120000);
    const QByteArray out = python.readAllStandardOutput();
    EXPECT_TRUE(finished && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0)
        << arguments.join(QLatin1Char(' ')).left(300).toStdString() << ": "
        << python.readAllStandardError().toStdString();
    return out;
}

inline QString json(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// openpyxl's reading of a file: {"active", "sheets": [{"name", "cells":
// [{"row", "column", "type", "value", "bold", "centred"}], "widths"}]}.
inline QJsonObject dump(const QString& path)
{
    return QJsonDocument::fromJson(run({ QStringLiteral("dump"), path })).object();
}

inline void make(const QString& path, const QJsonObject& spec)
{
    run({ QStringLiteral("make"), path, json(spec) });
}

inline void raw(const QString& path, const QJsonObject& spec)
{
    run({ QStringLiteral("raw"), path, json(spec) });
}

inline QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The cells of a dumped sheet as "row,column" -> value; types apart.
struct Sheet {
    QString name;
    QMap<QPair<int, int>, QJsonObject> cells;
    QJsonObject widths;

    QJsonValue value(int row, int column) const
    {
        return cells.value(qMakePair(row, column)).value(QStringLiteral("value"));
    }
    QString type(int row, int column) const
    {
        return cells.value(qMakePair(row, column)).value(QStringLiteral("type")).toString();
    }
    int lastRow() const
    {
        int last = 0;
        for (auto it = cells.begin(); it != cells.end(); ++it)
            last = std::max(last, it.key().first);
        return last;
    }
    // The cells of a row, by column.
    QMap<int, QJsonObject> row(int r) const
    {
        QMap<int, QJsonObject> out;
        for (auto it = cells.begin(); it != cells.end(); ++it) {
            if (it.key().first == r)
                out.insert(it.key().second, it.value());
        }
        return out;
    }
};

inline QVector<Sheet> sheets(const QJsonObject& dumped)
{
    QVector<Sheet> out;
    for (const QJsonValue& s : dumped.value(QStringLiteral("sheets")).toArray()) {
        Sheet sheet;
        sheet.name = s.toObject().value(QStringLiteral("name")).toString();
        sheet.widths = s.toObject().value(QStringLiteral("widths")).toObject();
        for (const QJsonValue& c : s.toObject().value(QStringLiteral("cells")).toArray()) {
            const QJsonObject cell = c.toObject();
            sheet.cells.insert(qMakePair(cell.value(QStringLiteral("row")).toInt(),
                                   cell.value(QStringLiteral("column")).toInt()),
                cell);
        }
        out.append(sheet);
    }
    return out;
}

} // namespace xlsx
