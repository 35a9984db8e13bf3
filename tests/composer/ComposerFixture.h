/*
 * Builds composers for the tests and drives them as a user's editing would. The fixture adds
 * settings and an account store to the store fixture, and composer() returns controllers holding
 * plain pointers into both, so the fixture has to outlive them. The free functions then edit the
 * document, set the selection, turn rich runs into comparable text and wait for a send to end.
 */
#pragma once

// A composer wired to a real store, account store and test Space on loopback.

#include "../store/StoreFixture.h"

#include "accounts/AccountStore.h"
#include "composer/ComposerController.h"
#include "composer/ComposerText.h"

#include <QAbstractItemModelTester>
#include <QSettings>
#include <QSignalSpy>
#include <QTextCursor>

namespace composertest {

using namespace pallix;

inline TextRun textRun(const QString& text, unsigned intents = InlinePlain, bool underline = false,
                       const QString& link = {}) {
    TextRun r;
    r.text = text;
    r.intents = intents;
    r.underline = underline;
    r.link = link;
    return r;
}

// Members are destroyed in reverse order: the account store goes before the settings it points to,
// and those before the folder holding their file.
struct ComposerFixture : storetest::Fixture {
    QTemporaryDir settingsFolder;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<AccountStore> accountStore;

    ComposerFixture() {
        settings = std::make_unique<QSettings>(settingsFolder.filePath("settings.ini"), QSettings::IniFormat);
        CredentialStore memory;
        // These callbacks keep nothing: a read finds no credential and a write merely reports
        // success, so tests leave the system's credential storage alone.
        memory.read = [](const QString&) -> std::optional<QString> { return std::nullopt; };
        memory.write = [](const QString&, const QString&) { return true; };
        memory.remove = [](const QString&) {};
        accountStore = std::make_unique<AccountStore>(settings.get(), memory, cache.get());
    }

    // Commands on or off for both the store's routing and the composer's hints.
    void setCommands(bool on, QList<SlashCommand> commands = {}) {
        accounts.commands = on;
        accountStore->setSupportsCommands(on);
        accountStore->setCommands(std::move(commands));
    }

    std::unique_ptr<ComposerController> composer(const QString& roomID, const QString& parentID = {}) {
        auto c = std::make_unique<ComposerController>();
        c->setStore(store.get());
        c->setAccounts(accountStore.get());
        c->setRoomID(roomID);
        c->setParentID(parentID);
        // Loading the draft comes last, once stores, room and parent are set.
        c->loadDraft();
        return c;
    }
};

// Types text at the end of the composer's document, as the editor does, and moves the caret after it.
inline void type(ComposerController& composer, const QString& text) {
    QTextCursor cursor(composer.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    composer.setSelection(cursor.position(), cursor.position());
    // Lets work queued by the edit run before the test looks at the composer.
    QCoreApplication::processEvents();
}

// The third argument puts the caret at the end of the selection.
inline void select(ComposerController& composer, int from, int to) {
    composer.setSelection(from, to, to);
}

inline QString runsText(const RichRuns& value) {
    QStringList parts;
    for (const TextRun& r : value.runs()) {
        parts << QStringLiteral("[%1|i%2|u%3|%4]").arg(r.text).arg(r.intents).arg(r.underline).arg(r.link);
    }
    return parts.join(u' ');
}

// The spy must exist before send() is called, and its count is cumulative: waiting for a second
// send on the same spy needs a count of 2.
inline bool waitForSend(ComposerController& composer, QSignalSpy& finished, int count = 1) {
    Q_UNUSED(composer);
    return testkit::waitUntil([&] { return finished.count() >= count; });
}

} // namespace composertest
