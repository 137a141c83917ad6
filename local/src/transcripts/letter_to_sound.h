#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

// Pronunciations of words the speech model's dictionary lacks (names, numbers, rare words):
// espeak-ng's English (US) rules give IPA, read here as the model's phones.
namespace LetterToSound {

// "HH AH L OW" for "hello"; an empty text for a word espeak-ng gives nothing for.
QStringList phones(const QStringList &words);
// The model's phones of an IPA transcription ("həlˈoʊ" gives "HH AH L OW").
QString phonesOfIpa(const QString &ipa);

// espeak-ng keeps global state: everyone who speaks or transcribes with it holds this.
std::mutex &engineLock();
// Starts espeak-ng (synchronous output) once for the process, with engineLock() held, and
// gives its sample rate (<= 0: it cannot start). It is never terminated: espeak-ng 1.51
// hangs in espeak_Terminate() once it has been started a second time.
int startEngine();

} // namespace LetterToSound
