#pragma once

#include "composer/ComposerModels.h"
#include "composer/ComposerTypes.h"

#include <QObject>
#include <QStringList>
#include <QTextCharFormat>
#include <QUrl>

#include <functional>
#include <optional>

namespace pallix {

class ComposerController;

// The formatting part of a composer: inline formats of the selection or of the next typed
// characters, the formatting bar and its panels (table size, link prompt, emoji), and the embedded
// code blocks and tables under the text.
class ComposerFormatting : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isBoldActive READ isBoldActive NOTIFY formatStateChanged FINAL)
    Q_PROPERTY(bool isItalicActive READ isItalicActive NOTIFY formatStateChanged FINAL)
    Q_PROPERTY(bool isUnderlineActive READ isUnderlineActive NOTIFY formatStateChanged FINAL)
    Q_PROPERTY(bool formattingExpanded READ formattingExpanded WRITE setFormattingExpanded NOTIFY
                   panelsChanged FINAL)
    Q_PROPERTY(bool showTablePicker READ showTablePicker WRITE setShowTablePicker NOTIFY panelsChanged FINAL)
    Q_PROPERTY(bool showLinkPrompt READ showLinkPrompt WRITE setShowLinkPrompt NOTIFY panelsChanged FINAL)
    Q_PROPERTY(bool showEmojiPicker READ showEmojiPicker WRITE setShowEmojiPicker NOTIFY panelsChanged FINAL)
    Q_PROPERTY(bool showsFormattingBar READ showsFormattingBar NOTIFY panelsChanged FINAL)
    Q_PROPERTY(QString linkURL READ linkURL WRITE setLinkURL NOTIFY linkChanged FINAL)
    Q_PROPERTY(QString linkError READ linkErrorText NOTIFY linkChanged FINAL)
    Q_PROPERTY(bool hasLinkError READ hasLinkError NOTIFY linkChanged FINAL)
    Q_PROPERTY(QStringList emojiList READ emojiList CONSTANT FINAL)
    Q_PROPERTY(pallix::ComposerBlockListModel* embeddedBlocks READ embeddedBlocksModel CONSTANT FINAL)

public:
    // Inline format bits for toggleInlineFormat / isInlineFormatActive.
    enum InlineFormat { Italic = 1, Bold = 2, Code = 4 };
    Q_ENUM(InlineFormat)

    static const QStringList& emoji(); // the picker's 18 entries, row by row

    explicit ComposerFormatting(ComposerController& composer);

    // ---- Inline formats ----
    Q_INVOKABLE bool isInlineFormatActive(int bit) const;
    bool isBoldActive() const { return isInlineFormatActive(Bold); }
    bool isItalicActive() const { return isInlineFormatActive(Italic); }
    bool isUnderlineActive() const;
    Q_INVOKABLE void toggleInlineFormat(int bit);
    Q_INVOKABLE void toggleUnderline();

    // ---- The bar and its panels ----
    Q_INVOKABLE void toggleFormatting();
    Q_INVOKABLE void toggleEmojiPicker();
    Q_INVOKABLE void openTablePicker();
    Q_INVOKABLE void insertEmoji(const QString& emoji);
    bool formattingExpanded() const { return m_formattingExpanded; }
    void setFormattingExpanded(bool value);
    bool showTablePicker() const { return m_showTablePicker; }
    void setShowTablePicker(bool value);
    bool showLinkPrompt() const { return m_showLinkPrompt; }
    void setShowLinkPrompt(bool value);
    bool showEmojiPicker() const { return m_showEmojiPicker; }
    void setShowEmojiPicker(bool value);
    bool showsFormattingBar() const { return m_formattingExpanded || m_showTablePicker || m_showLinkPrompt; }
    QStringList emojiList() const { return emoji(); }

    // ---- Link prompt ----
    QString linkURL() const { return m_linkURL; }
    void setLinkURL(const QString& url);
    std::optional<QString> linkError() const { return m_linkError; }
    QString linkErrorText() const { return m_linkError.value_or(QString()); }
    bool hasLinkError() const { return m_linkError.has_value(); }
    Q_INVOKABLE void openLinkPrompt();
    Q_INVOKABLE void cancelLinkPrompt();
    // Checks the address; on success links the selection saved at opening (or inserts the address).
    Q_INVOKABLE void applyLink();
    // The link an address gives, or the error sentence (http, https and mailto only).
    struct LinkCheck {
        std::optional<QUrl> url;
        QString error;
    };
    static LinkCheck checkLinkAddress(const QString& typed);

    // ---- Blocks ----
    const QList<ComposerEmbeddedBlock>& embeddedBlocks() const { return m_blocks->items(); }
    ComposerBlockListModel* embeddedBlocksModel() const { return m_blocks; }
    void setEmbeddedBlocks(QList<ComposerEmbeddedBlock> blocks);
    Q_INVOKABLE void insertCodeBlock();
    Q_INVOKABLE void insertTable(int columns, int rows);
    Q_INVOKABLE void removeEmbeddedBlock(const QString& id);
    void removeEmbeddedBlock(const QUuid& id);
    // Writes over the first block with that id; nothing when there is none.
    void replaceEmbeddedBlock(const QUuid& id, const ComposerEmbeddedBlock& block);
    // Editor writes: nothing happens when the block is gone or of the other kind.
    Q_INVOKABLE void setCodeSource(const QString& id, const QString& source);
    Q_INVOKABLE void setTableCell(const QString& id, int row, int column, const QString& text);

signals:
    void formatStateChanged();
    void panelsChanged();
    void linkChanged();
    void blocksChanged();

private:
    void setLinkError(std::optional<QString> error);
    void applySelectionFormat(const std::function<void(QTextCharFormat&)>& change);

    ComposerController& m_composer;
    ComposerBlockListModel* m_blocks;
    bool m_formattingExpanded = false;
    bool m_showTablePicker = false;
    bool m_showLinkPrompt = false;
    bool m_showEmojiPicker = false;
    QString m_linkURL = QStringLiteral("https://");
    std::optional<QString> m_linkError;
    int m_linkSelectionStart = 0;
    int m_linkSelectionEnd = 0;
};

} // namespace pallix
