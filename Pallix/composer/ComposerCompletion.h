#pragma once

#include "accounts/AccountStore.h"
#include "model/Room.h"

#include <QObject>
#include <QVariantList>

#include <optional>

namespace pallix {

class ComposerController;

// The completion part of a composer: channel suggestions for a "#" word before the caret, the
// slash-command hints for a lone "/" word, and the Return key that picks or sends.
class ComposerCompletion : public QObject {
    Q_OBJECT
    // Each entry: {id, title, slug, isPublic}.
    Q_PROPERTY(QVariantList channelSuggestions READ channelSuggestionsValue NOTIFY suggestionsChanged FINAL)
    Q_PROPERTY(QString channelQuery READ channelQueryText NOTIFY suggestionsChanged FINAL)
    Q_PROPERTY(bool showsSlashCommandHints READ showsSlashCommandHints NOTIFY suggestionsChanged FINAL)
    // Each entry: {name, description}.
    Q_PROPERTY(QVariantList slashCommandHints READ slashCommandHintsValue NOTIFY suggestionsChanged FINAL)

public:
    explicit ComposerCompletion(ComposerController& composer);

    std::optional<QString> channelQuery() const;
    QString channelQueryText() const { return channelQuery().value_or(QString()); }
    QList<Room> channelSuggestions() const;
    QVariantList channelSuggestionsValue() const;
    // Replaces the "#" word before the caret with "#" + slug (or title) + " ".
    Q_INVOKABLE void insertChannel(const QString& roomID);
    void insertChannel(const Room& room);
    std::optional<QList<SlashCommand>> slashCommandHints() const;
    bool showsSlashCommandHints() const { return slashCommandHints().has_value(); }
    QVariantList slashCommandHintsValue() const;
    // The whole text becomes "/" + name + " ".
    Q_INVOKABLE void applySlashCommand(const QString& name);
    // Return key-down: false (ignored) with Shift, so the editor inserts a line break; otherwise
    // inserts the first channel suggestion or sends, and answers true.
    Q_INVOKABLE bool handleReturnKey(int modifiers);

signals:
    void suggestionsChanged();

private:
    std::optional<QString> textBeforeCaret() const;

    ComposerController& m_composer;
};

} // namespace pallix
