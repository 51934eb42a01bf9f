#pragma once
// The check of one language file against the English one, as a function of
// the file's bytes, so that the shipped files and small broken fixtures go
// through the same code (test_language_files.cpp):
//
//   const LanguageFileCheck::Reference en = LanguageFileCheck::reference(enuBytes);
//   QStringList problems = LanguageFileCheck::problems("de", deBytes, en);
//
// A problem is one line that names the text and what is wrong with it.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace LanguageFileCheck
{

// What a file holds, read as the checks read it.
struct Contents {
    QString error; // not well-formed XML or not UTF-8; empty when it is
    QString languageName; // the "name" attribute of the "language" element
    QVector<int> ids; // the "id" attribute of every "string" element, in order (-1: none)
    QStringList texts;
};

Contents read(const QByteArray& bytes);

// The English file: the ids every language must have, and its texts.
struct Reference {
    QVector<int> ids;
    QStringList texts;
};

Reference reference(const QByteArray& englishBytes);

// The texts that may read exactly as the English ones in language `tag`:
// names and abbreviations that every language writes as English does, and
// words that the language spells as English does. A label's colon and
// spaces do not count ("Version: " is "Version").
bool mayEqualEnglish(const QString& tag, const QString& englishText);

// Everything wrong with the file of language `tag` ("de", "en", ...): the
// file is well-formed XML in UTF-8; it has exactly the English ids in their
// order; each text has the English one's placeholders (%1, %2, ...), line
// breaks and leading and trailing spaces and colon, is not empty where the
// English one is not, and (in other languages than English) is not the
// English text unless mayEqualEnglish says it may be.
QStringList problems(const QString& tag, const QByteArray& bytes, const Reference& english);

} // namespace LanguageFileCheck
