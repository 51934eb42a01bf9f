// Makes the language files that ship beside the program from their base
// files (LanguageSources.h), as the build does:
//
//   dorvex-language-files SOURCES OUT
//
// SOURCES is the sources' Language folder (app/resources/Language), OUT the
// program's Language folder. A file whose content is already there is left
// untouched, and any other .xml file in OUT is removed, so that OUT holds
// exactly the files the program knows. A language whose base file is
// missing is named and skipped (the language-file check then fails on its
// missing files). Exit code 1 when a file cannot be made or written.
#include "shell/LanguageSources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <cstdio>

namespace
{

QByteArray readAll(const QString& path, bool* ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    return *ok ? f.readAll() : QByteArray();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: dorvex-language-files SOURCES OUT\n");
        return 2;
    }
    const QDir sources(args.at(1));
    const QDir out(args.at(2));
    if (!QDir().mkpath(out.absolutePath())) {
        std::fprintf(stderr, "dorvex-language-files: cannot make %s\n", qPrintable(out.absolutePath()));
        return 1;
    }

    QString error;
    const QVector<LanguageSources::Plan> plans = LanguageSources::plans(&error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "dorvex-language-files: %s\n", qPrintable(error));
        return 1;
    }
    int code = 0;
    QStringList missingBases;
    QSet<QString> made;
    for (const LanguageSources::Plan& plan : plans) {
        bool ok = false;
        const QByteArray base = readAll(sources.filePath(plan.base), &ok);
        if (!ok) {
            if (!missingBases.contains(plan.base))
                missingBases << plan.base;
            continue;
        }
        const QByteArray text = LanguageSources::make(base, plan.ownTexts, &error);
        if (text.isEmpty()) {
            std::fprintf(stderr, "dorvex-language-files: %s from %s: %s\n", qPrintable(plan.file),
                qPrintable(plan.base), qPrintable(error));
            code = 1;
            continue;
        }
        made.insert(plan.file);
        const QString target = out.filePath(plan.file);
        if (readAll(target, &ok) == text && ok)
            continue; // unchanged: the file keeps its time, and nothing after it rebuilds
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            std::fprintf(stderr, "dorvex-language-files: cannot write %s: %s\n", qPrintable(target),
                qPrintable(file.errorString()));
            code = 1;
        }
    }
    for (const QString& base : qAsConst(missingBases))
        std::fprintf(stderr,
            "dorvex-language-files: warning: no base file %s; its language files are left out\n",
            qPrintable(sources.filePath(base)));
    // Files of an earlier build that the program no longer knows, or whose
    // base is gone.
    for (const QString& name : out.entryList(QStringList { QStringLiteral("*.xml") }, QDir::Files)) {
        if (!made.contains(name))
            QFile::remove(out.filePath(name));
    }
    return code;
}
