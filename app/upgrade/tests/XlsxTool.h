#pragma once
// The workbook tests' view of .xlsx files through openpyxl (xlsx_tool.py):
// files made the way others make them, and files read the way a user's
// spreadsheet program reads them.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <gtest/gtest.h>

// An empty interpreter path starts nothing, and every read then looks like
// an empty workbook: refuse to build instead (vl_use_xlsx_tool sets both).
static_assert(
    sizeof(VL_XLSX_PYTHON) > 1 && sizeof(VL_XLSX_TOOL) > 1, "vl_use_xlsx_tool() sets the interpreter");

namespace xlsx
{

// One interpreter answers every request of the program (xlsx_tool.py
// serve): its start with openpyxl cost a few tenths of a processor second
// per request, most of the workbook tests' time. Used from one thread. It
// ends with the application object (or at the program's exit without one),
// waited for, so that nothing of the test outlives it.
class Server
{
public:
    static Server& instance()
    {
        Server*& server = current();
        if (!server) {
            server = new Server;
            if (QCoreApplication::instance())
                qAddPostRoutine(&Server::stop);
            else
                std::atexit(&Server::stop);
        }
        return *server;
    }

    // What the command printed; `error` says why it failed, if it did.
    QByteArray run(const QStringList& arguments, QString& error)
    {
        if (m_python.state() != QProcess::Running) {
            m_python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_python.start(
                QStringLiteral(VL_XLSX_PYTHON), { QStringLiteral(VL_XLSX_TOOL), QStringLiteral("serve") });
            // Bounded only against a hang; a loaded machine may need long.
            if (!m_python.waitForStarted(120000)) {
                error = QStringLiteral("the interpreter did not start: ") + m_python.errorString();
                return {};
            }
        }
        m_python.write(
            QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n');
        QElapsedTimer waited;
        waited.start();
        while (!m_python.canReadLine()) {
            const qint64 left = 120000 - waited.elapsed();
            if (left <= 0 || !m_python.waitForReadyRead(int(left))) {
                error = QStringLiteral("no answer: ") + m_python.errorString();
                m_python.kill();
                m_python.waitForFinished(10000);
                return {};
            }
        }
        const QJsonObject answer = QJsonDocument::fromJson(m_python.readLine()).object();
        if (!answer.value(QStringLiteral("ok")).toBool())
            error
                = answer.value(QStringLiteral("error")).toString(QStringLiteral("an answer that is no JSON"));
        return answer.value(QStringLiteral("out")).toString().toUtf8();
    }

private:
    static Server*& current()
    {
        static Server* server = nullptr;
        return server;
    }
    // Its input closed, the interpreter ends.
    static void stop()
    {
        Server*& server = current();
        if (!server)
            return;
        server->m_python.closeWriteChannel();
        if (!server->m_python.waitForFinished(30000)) {
            server->m_python.kill();
            server->m_python.waitForFinished(10000);
        }
        delete server;
        server = nullptr;
    }

    QProcess m_python;
};

inline QByteArray run(QStringList arguments)
{
    // The interpreter's folder is the program's at its start: a path goes
    // whole.
    if (arguments.size() > 1)
        arguments[1] = QFileInfo(arguments[1]).absoluteFilePath();
    QString error;
    const QByteArray out = Server::instance().run(arguments, error);
    EXPECT_TRUE(error.isEmpty()) << arguments.join(QLatin1Char(' ')).left(300).toStdString() << ": "
                                 << error.toStdString();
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
