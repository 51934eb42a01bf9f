#pragma once
// How the language files that ship beside the program are made: one base
// file per language, written by people, and every file of that language made
// from it, so that a text corrected once is corrected in every edition file.
//
//   sources: Language/ENU.xml        English
//            Language/CHS.xml        Simplified Chinese
//            Language/source/<tag>.xml  every other language ("de", "zh_TW", ...)
//
// A plain language file ("GER.xml") is its base as it is. An edition file
// ("GER_61.xml") is its base with the edition's own texts in place of the
// language's: the product and maker names of the editions that offer it
// (ownTexts); without them it is its base as it is too.
//
// The build runs dorvex-language-files (app/shell/tools), which writes every
// file LanguageTables knows into the program's Language folder; it is built
// from this file, LanguageTables and the edition profile alone, since the
// program's libraries wait for the files it makes. Pure; any thread.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

namespace LanguageSources
{

// The base file of a language tag (LanguageTables::languageTag), relative
// to the sources' Language folder.
QString baseFile(const QString& tag);

// The texts that the edition's own language files hold in place of their
// language's, by text number: its product and maker names
// (EditionProfile::brand). Empty for an edition without a brand of its own.
QMap<int, QString> ownTexts(int edition);

// One file to make.
struct Plan {
    QString file; // "GER_61.xml"
    QString base; // "source/de.xml"
    QMap<int, QString> ownTexts; // text number -> text, in place of the base's
    QVector<int> editions; // the editions that offer the file
};

// A plan for every language file LanguageTables knows. An edition file that
// two editions with different own texts share cannot hold both: `error`
// names it, and its plan holds the first edition's.
QVector<Plan> plans(QString* error);

// The base file's bytes with every text of `ownTexts` in place of the text
// of the same "id": everything else (comments, layout, the other texts)
// byte for byte. Empty, with `error` set, when the base has no such text.
QByteArray make(const QByteArray& base, const QMap<int, QString>& ownTexts, QString* error);

} // namespace LanguageSources
