/*
 * Edits the code blocks and tables that belong to a draft beside its text. Each edit copies the
 * list, changes the copy and passes it to setEmbeddedBlocks, which ignores an equal list and
 * otherwise updates the model and emits blocksChanged. The controller answers that signal by
 * composing the text anew and saving the draft. Blocks are found by UUID, not by position.
 */
#include "composer/ComposerController.h"
#include "composer/ComposerFormatting.h"

namespace pallix {

namespace {

constexpr int kMaxTableColumns = 4;

} // namespace

void ComposerFormatting::setEmbeddedBlocks(QList<ComposerEmbeddedBlock> blocks) {
    // Without this test an edit that changes nothing would still write the draft.
    if (blocks == m_blocks->items()) {
        return;
    }
    m_blocks->setItems(std::move(blocks));
    emit blocksChanged();
}

void ComposerFormatting::insertCodeBlock() {
    setEmbeddedBlocks(embeddedBlocks() +
                      QList<ComposerEmbeddedBlock>{ComposerCodeBlock{QUuid::createUuid(), {}, {}}});
    m_composer.requestFocus(false);
}

void ComposerFormatting::insertTable(int columns, int rows) {
    setShowTablePicker(false);
    const int c = std::clamp(columns, 1, kMaxTableColumns);
    const int r = std::max(rows, 1);
    // The grid has one row more than r. insertTable(6, 0) clamps to c = 4 and r = 1, giving two
    // rows of four empty cells.
    const QList<QStringList> cells(r + 1, QStringList(c));
    setEmbeddedBlocks(embeddedBlocks() +
                      QList<ComposerEmbeddedBlock>{ComposerTable{QUuid::createUuid(), cells}});
}

void ComposerFormatting::removeEmbeddedBlock(const QString& id) {
    removeEmbeddedBlock(QUuid(id));
}

void ComposerFormatting::removeEmbeddedBlock(const QUuid& id) {
    QList<ComposerEmbeddedBlock> blocks = embeddedBlocks();
    blocks.removeIf([&](const ComposerEmbeddedBlock& block) { return block.id() == id; });
    // An unknown id leaves the list equal, so nothing is announced, but the editor still gets the
    // focus.
    setEmbeddedBlocks(blocks);
    m_composer.requestFocus(true);
}

void ComposerFormatting::replaceEmbeddedBlock(const QUuid& id, const ComposerEmbeddedBlock& block) {
    QList<ComposerEmbeddedBlock> blocks = embeddedBlocks();
    for (ComposerEmbeddedBlock& existing : blocks) {
        if (existing.id() == id) {
            existing = block;
            setEmbeddedBlocks(blocks);
            return;
        }
    }
}

void ComposerFormatting::setCodeSource(const QString& id, const QString& source) {
    const QUuid uuid(id);
    for (const ComposerEmbeddedBlock& block : embeddedBlocks()) {
        if (block.id() == uuid) {
            if (block.isCode()) {
                ComposerCodeBlock code = block.code();
                code.source = source;
                replaceEmbeddedBlock(uuid, code);
            }
            // Leaves the loop at once, because the replacement may have swapped the list being
            // walked. An id that belongs to a table is ignored.
            return;
        }
    }
}

void ComposerFormatting::setTableCell(const QString& id, int row, int column, const QString& text) {
    const QUuid uuid(id);
    for (const ComposerEmbeddedBlock& block : embeddedBlocks()) {
        if (block.id() == uuid) {
            if (block.isTable()) {
                ComposerTable table = block.table();
                // The shape is fixed: a cell outside it is not created.
                if (row >= 0 && row < table.cells.size() && column >= 0 && column < table.cells[row].size()) {
                    table.cells[row][column] = text;
                    replaceEmbeddedBlock(uuid, table);
                }
            }
            return;
        }
    }
}

} // namespace pallix
