#pragma once

#include "app/Dialogs.h"
#include "app/uMain.h"
#include "install/UpdatePlan.h"
#include "run/InstanceFinder.h"

#include <QByteArray>
#include <QList>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>

// Readable QString values in test failures.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace qs::test {

// Answers the window's dialogs at once and records what was asked.
class RecordingDialogs : public IDialogs
{
public:
    struct Box
    {
        QString title;
        QString text;
        QString explanation; // an error box's second paragraph
    };

    QList<Box> messages;
    QList<Box> errors;
    QStringList pickerStarts;
    // Answers for the folder picker, first in first out; a cancel when none is left.
    QList<std::optional<QString>> pickerAnswers;
    // When set, the next folder picker throws this text instead of answering.
    std::optional<QString> pickerThrows;
    // When set, called while a plain message box is up, to look at the window behind it.
    std::function<void()> whileMessageShows;

    void showMessage(QWidget *, const QString &title, const QString &text) override
    {
        messages.append({title, text, {}});
        if (whileMessageShows)
            whileMessageShows();
    }
    void showError(QWidget *, const QString &title, const QString &text,
                   const QString &explanation) override
    {
        errors.append({title, text, explanation});
    }
    QList<Box> abouts;
    void showAbout(QWidget *, const QString &title, const QString &text) override
    {
        abouts.append({title, text, {}});
    }
    // Answers for the pack file picker, first in first out; a cancel when none is left.
    QList<std::optional<QString>> packFileAnswers;
    QStringList packFileTitles;
    std::optional<QString> choosePackFile(QWidget *, const QString &title, const QString &) override
    {
        packFileTitles.append(title);
        return packFileAnswers.isEmpty() ? std::nullopt : packFileAnswers.takeFirst();
    }
    struct Outcome
    {
        QString title;
        QString summary;
        QString details;
        bool offerRetry = false;
        bool offerOpenFolder = false;
    };
    QList<Outcome> outcomes;
    // Answers for the outcome box, first in first out; "Close" when none is left.
    QList<OutcomeAnswer> outcomeAnswers;
    OutcomeAnswer showOutcome(QWidget *, const QString &title, const QString &summary,
                              const QString &details, bool offerRetry,
                              bool offerOpenFolder) override
    {
        outcomes.append({title, summary, details, offerRetry, offerOpenFolder});
        if (whileMessageShows)
            whileMessageShows();
        return outcomeAnswers.isEmpty() ? OutcomeAnswer::Close : outcomeAnswers.takeFirst();
    }
    QStringList openedFolders;
    void openFolder(const QString &folder) override { openedFolders.append(folder); }
    QList<Box> questions;
    bool confirmAnswer = true;
    bool confirm(QWidget *, const QString &title, const QString &question) override
    {
        questions.append({title, question, {}});
        return confirmAnswer;
    }

    struct AddressRequest
    {
        QString title;
        QString current;
        QStringList recent;
    };
    QList<AddressRequest> addressRequests;
    // Answers for the catalogue address dialog, first in first out; a cancel when none is left.
    QList<std::optional<QString>> addressAnswers;
    std::optional<QString> editCatalogueAddress(QWidget *, const QString &title,
                                                const QString &current,
                                                const QStringList &recent) override
    {
        addressRequests.append({title, current, recent});
        return addressAnswers.isEmpty() ? std::nullopt : addressAnswers.takeFirst();
    }

    struct PlanShown
    {
        QString title;
        UpdatePlan plan;
    };
    QList<PlanShown> plans;
    // The answer to an update's plan: "Update" when true.
    bool updateAnswer = true;
    bool confirmUpdate(QWidget *, const QString &title, const UpdatePlan &plan) override
    {
        plans.append({title, plan});
        return updateAnswer;
    }

    struct InstanceList
    {
        QString title;
        QList<FoundInstance> instances;
    };
    QList<InstanceList> instanceLists;
    // Answers for the list of instances, first in first out: a game folder, "" for "Other
    // folder..." (what is answered when none is left), nothing for a cancel.
    QList<std::optional<QString>> instanceAnswers;
    std::optional<QString> chooseInstance(QWidget *, const QString &title,
                                          const QList<FoundInstance> &instances) override
    {
        instanceLists.append({title, instances});
        return instanceAnswers.isEmpty() ? QString() : instanceAnswers.takeFirst();
    }

    std::optional<QString> chooseFolder(QWidget *, const QString &startFolder) override
    {
        pickerStarts.append(startFolder);
        if (pickerThrows)
            throw std::runtime_error(std::exchange(pickerThrows, std::nullopt)->toStdString());
        return pickerAnswers.isEmpty() ? std::nullopt : pickerAnswers.takeFirst();
    }
};

// The title every box of a test window carries: its executable is ".../QUARRYSTONE.EXE".
inline const QString kTestTitle = QStringLiteral("Quarrystone");

inline std::unique_ptr<TfrmQuarrystone> makeWindow(RecordingDialogs &dialogs,
                                                   const QString &executableFolder,
                                                   const QString &catalogueUrl = {})
{
    WindowSetup setup;
    setup.dialogs = &dialogs;
    setup.executableFolder = executableFolder;
    setup.executablePath = executableFolder + QStringLiteral("/QUARRYSTONE.EXE");
    // Never the real configuration folder of whoever runs the tests.
    setup.configHome = executableFolder + QStringLiteral("/config-home");
    setup.homeFolder = executableFolder + QStringLiteral("/home");
    setup.catalogueUrl =
        catalogueUrl.isEmpty() ? QStringLiteral("http://127.0.0.1:9/mods.xml") : catalogueUrl;
    return std::make_unique<TfrmQuarrystone>(setup);
}

struct CatalogueEntry
{
    QString title, modType, version, description, fileName, url;
    QString extra = {}; // more elements of the entry, as XML: "<Optional>on</Optional>"
};

// A catalogue document holding the entries in order.
inline QByteArray catalogueXml(const QList<CatalogueEntry> &entries)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Mods><ModList>");
    for (const CatalogueEntry &e : entries) {
        xml += QStringLiteral("<Mod Title=\"%1\"><ModType>%2</ModType><Version>%3</Version>"
                              "<Description>%4</Description><FileName>%5</FileName>"
                              "<URL>%6</URL>%7</Mod>")
                   .arg(e.title.toHtmlEscaped(), e.modType.toHtmlEscaped(),
                        e.version.toHtmlEscaped(), e.description.toHtmlEscaped(),
                        e.fileName.toHtmlEscaped(), e.url.toHtmlEscaped(), e.extra);
    }
    xml += QStringLiteral("</ModList></Mods>\n");
    return xml.toUtf8();
}

// Clicks "Get Mod Info" and waits until the window has handled the result.
inline bool fetchCatalogue(TfrmQuarrystone &window)
{
    QSignalSpy done(&window, &TfrmQuarrystone::fetchFinished);
    window.tbtnGetModInfoClick();
    return done.count() > 0 || done.wait(20000);
}

} // namespace qs::test
