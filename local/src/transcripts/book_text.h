#pragma once

#include <QString>
#include <QStringList>

// The text of an EPUB as it is read aloud: the paragraphs of its spine documents in reading
// order (navigation documents and items marked linear="no" left out), and its dc:language.
struct BookText
{
    QString language;      // as written in the package document; empty when none is given
    QStringList paragraphs; // white space made single blanks, none empty
    QString error;          // set when the EPUB cannot be read

    // Reads the EPUB at path (owned by the bucket; only read).
    static BookText readEpub(const QString &path);
    // English, or not said (then English is assumed).
    bool isEnglish() const;
};
