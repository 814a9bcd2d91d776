#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <optional>

// How fresh a signed catalogue is. A signature says who wrote a catalogue, not when: the root
// attributes Serial, Expires and PackId (signed with the rest of the bytes) say which
// publication it is, until when it may be believed and which pack it is for. What was accepted
// is remembered per pinned key and pack, so that an older copy served again is refused.
namespace qs {

class IXMLModsType;

// The root attributes as written; "" for one that is missing.
struct CatalogueStamp
{
    QString serial;  // a whole number that grows with every publication
    QString expires; // an ISO 8601 time, UTC unless it says otherwise
    QString packId;  // a short name of the pack
    // The root names a Serial: one that is not digits alone (blanks, "") is refused.
    bool hasSerial = !serial.isEmpty();
};

// The root element's Serial (as written), Expires and PackId (blanks around them ignored);
// reads nothing else and adds nothing to the document.
CatalogueStamp readStamp(const IXMLModsType &mods);

// "42" -> 42; nullopt for "" and anything but decimal digits (at most 18 of them).
std::optional<qint64> parseSerial(const QString &text);
// An ISO 8601 time ("2027-01-05T10:00:00Z", "2027-01-05T11:00:00+01:00", "2027-01-05" for the
// start of that day), as UTC; one without an offset is UTC. nullopt for "" and anything else.
std::optional<QDateTime> parseExpires(const QString &text);
// "2027-01-05T10:00:00Z".
QString expiresText(const QDateTime &time);

// A signed catalogue accepted under a pinned key.
struct AcceptedCatalogue
{
    QString keyId;                // the pinned key's id, 16 hex digits
    QString packId;               // "" when the catalogue names no pack
    std::optional<qint64> serial; // nullopt when the catalogue has no Serial
    QString sha256;               // of the catalogue's bytes, lower-case hex
    QString expires;              // its Expires as written, "" when none
    bool operator==(const AcceptedCatalogue &) const = default;
};

// What is remembered: one accepted catalogue per key and pack.
class AcceptedCatalogues
{
public:
    // The one remembered for this key and pack; nullptr when none.
    const AcceptedCatalogue *find(const QString &keyId, const QString &packId) const;
    // The pack remembered under this key (the one accepted last when there are several);
    // nullopt when nothing is remembered under it.
    std::optional<QString> packOf(const QString &keyId) const;
    // Keeps `accepted` in place of the one of its key and pack.
    void remember(const AcceptedCatalogue &accepted);
    const QList<AcceptedCatalogue> &all() const { return m_all; }
    bool isEmpty() const { return m_all.isEmpty(); }

    // Entries without a key id or with a malformed serial are left out.
    static AcceptedCatalogues fromJson(const QJsonArray &array);
    QJsonArray toJson() const;
    bool operator==(const AcceptedCatalogues &) const = default;

private:
    QList<AcceptedCatalogue> m_all; // the one accepted last at the end
};

// The user's memory of accepted catalogues, "catalogues.json": beside the settings file when
// that is beside the program (a portable copy keeps everything in its folder), else in
// <stateHome>/quarrystone/ ($XDG_STATE_HOME, by default ~/.local/state).
QString freshnessStateFile(const QString &settingsFile, const QString &stateHome = {});
// The user's state folder: $XDG_STATE_HOME when it is an absolute path, else ~/.local/state.
QString stateHome();

// Reads the state file; a missing one is empty. One that cannot be read or is not a state file
// is empty too, and `warning` says so (it is written anew at the next accepted install).
AcceptedCatalogues loadFreshnessState(const QString &path, QString *warning = nullptr);
// Writes the state file whole, through a temporary file renamed over it (the folder is made
// when missing): "" when done, else why not, and the older file is as it was.
QString saveFreshnessState(const QString &path, const AcceptedCatalogues &catalogues);

// What a freshness check looks at.
struct FreshnessInput
{
    QString keyId;               // the pinned key that vouched for the catalogue
    QByteArray sha256;           // of the catalogue's bytes, lower-case hex
    CatalogueStamp stamp;        // its root attributes
    AcceptedCatalogues user;     // what the user's state file remembers
    AcceptedCatalogues instance; // what the instance's record remembers (none for `list`)
    QDateTime now;
    bool allowOlder = false; // install --allow-older: an older serial is accepted once
};

// The outcome: a refusal, or what to remember and what to tell.
struct FreshnessVerdict
{
    QString refusal;            // "" when the catalogue is accepted
    QStringList warnings;       // to tell, also when accepted
    AcceptedCatalogue accepted; // what to remember once it is installed
};

// Decides whether a catalogue a pinned key vouched for may be used, in this order: a Serial or
// Expires that cannot be read; a PackId other than the instance's; an Expires that has passed;
// a Serial lower than the highest remembered for the key and pack (accepted with allowOlder,
// and told); the remembered Serial with other bytes. Without Serial it is accepted with a
// warning that a replay cannot be told. Pure: reads and writes nothing.
FreshnessVerdict judgeFreshness(const FreshnessInput &input);

// "This catalogue expired on <time>: the server may be serving an old copy."
QString expiredText(const QDateTime &expires);

// With a pinned key a reply "304 Not Modified" never makes a catalogue fresh: the expiry of
// what is remembered under the key (the instance's, else the user's) still applies. The
// expired text when that has passed; "" otherwise.
QString notModifiedRefusal(const QString &keyId, const AcceptedCatalogues &user,
                           const AcceptedCatalogues &instance, const QDateTime &now);

} // namespace qs
