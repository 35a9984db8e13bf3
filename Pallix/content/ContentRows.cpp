/*
 * Turns decoded content records into QVariantMap rows and serves them to QML through a list model.
 * linkRow() and widgetRow() make one map per item, and widgetRow() calls blockRow() for each
 * block, so display texts and fallbacks are settled before a view reads them. setRows() relies on
 * the "id" key that both item makers set: it decides between updating rows in place and resetting
 * the model.
 */
#include "content/ContentRows.h"

#include "common/DateFormats.h"
#include "content/ContentRules.h"

#include <QStringList>

namespace pallix {

ContentRowsModel::ContentRowsModel(QObject* parent)
    : QAbstractListModel(parent) {}

void ContentRowsModel::setRows(QList<QVariantMap> rows) {
    bool sameItems = rows.size() == m_rows.size();
    // Ids are compared place by place, so going from a, b to b, a counts as different items and
    // resets the model, although the set is the same.
    for (qsizetype i = 0; sameItems && i < rows.size(); ++i) {
        sameItems = rows[i].value(QStringLiteral("id")) == m_rows[i].value(QStringLiteral("id"));
    }
    if (sameItems) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // The whole map is compared, so a reload in which only the second item's title changed
            // signals row 1 alone and leaves the other delegates untouched.
            if (rows[i] != m_rows[i]) {
                m_rows[i] = rows[i];
                emit dataChanged(index(int(i)), index(int(i)), {ItemRole});
            }
        }
        return;
    }
    // The old count is taken before the reset, and countChanged waits until after endResetModel(),
    // so a listener reads the new size. A mere reorder resets without signalling the count.
    const int before = count();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (before != count()) {
        emit countChanged();
    }
}

int ContentRowsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is one of its rows, which has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ContentRowsModel::data(const QModelIndex& index, int role) const {
    // Refuses an invalid, out-of-range or foreign index, which keeps the m_rows access below
    // within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const QVariantMap& row = m_rows[index.row()];
    switch (role) {
    case IdRole:
        return row.value(QStringLiteral("id"));
    case ItemRole:
        return row;
    default:
        return {};
    }
}

QHash<int, QByteArray> ContentRowsModel::roleNames() const {
    return {{IdRole, "itemID"}, {ItemRole, "item"}};
}

QVariantMap linkRow(const RoomLink& link) {
    // "openable" and "host" come from this one parse, so the host is empty exactly when the link
    // can't be opened. "url" keeps the raw text either way.
    const std::optional<QUrl> openable = openableURL(link.url);
    return {
        {QStringLiteral("id"), link.id},
        {QStringLiteral("title"), link.title},
        {QStringLiteral("url"), link.url},
        {QStringLiteral("openable"), openable.has_value()},
        {QStringLiteral("host"), openable ? openable->host() : QString()},
        {QStringLiteral("description"), link.description.value_or(QString())},
    };
}

namespace {

const QString kCellSeparator = QStringLiteral("  |  ");

QVariantList pointRows(const QList<DashboardPoint>& points) {
    QVariantList out;
    for (const DashboardPoint& point : points) {
        // The number is kept beside its localised text, so a view can plot the one and print the
        // other.
        out.append(QVariantMap{{QStringLiteral("label"), point.label},
                               {QStringLiteral("value"), point.value},
                               {QStringLiteral("valueText"), formatChartValue(point.value)}});
    }
    return out;
}

} // namespace

QVariantMap blockRow(const DashboardBlock& block) {
    QVariantMap row{{QStringLiteral("type"), block.type}};
    // The form: by exact type, first match wins; anything else is text.
    QString form = QStringLiteral("text");
    for (const char* known : {"metric", "chart", "table", "actions", "image"}) {
        if (block.type == QLatin1String(known)) {
            form = QString::fromLatin1(known);
            break;
        }
    }
    row.insert(QStringLiteral("form"), form);
    // A "title" block isn't among the known forms, so it takes the form "text" and differs from
    // plain text only by this flag.
    row.insert(QStringLiteral("headline"), block.type == QLatin1String("title"));
    row.insert(QStringLiteral("text"), block.text.value_or(QString()));
    row.insert(QStringLiteral("label"), block.label.value_or(QString()));
    row.insert(QStringLiteral("value"), block.value.value_or(QString()));
    row.insert(QStringLiteral("status"), block.status.value_or(QStringLiteral("neutral")));
    row.insert(QStringLiteral("chartTitle"),
               block.label.value_or(QString()) + QLatin1Char(' ') + block.unit.value_or(QString()));
    row.insert(QStringLiteral("axisTitle"), block.unit.value_or(QStringLiteral("Value")));
    row.insert(QStringLiteral("points"), pointRows(block.points.value_or(QList<DashboardPoint>())));
    // The header goes in first even without columns, as an empty string, so first() below has an
    // element. Columns A, B and a row 1, 2 give the header "A  |  B" and one table row "1  |  2".
    QStringList lines{block.columns.value_or(QList<QString>()).join(kCellSeparator)};
    for (const QList<QString>& cells : block.rows.value_or(QList<QList<QString>>())) {
        lines.append(QStringList(cells).join(kCellSeparator));
    }
    row.insert(QStringLiteral("tableHeader"), lines.first());
    row.insert(QStringLiteral("tableRows"), QStringList(lines.mid(1)));
    QVariantList actions;
    for (const DashboardAction& action : block.buttons.value_or(QList<DashboardAction>())) {
        // A button whose address openableURL() refuses is left out, so this list can be shorter
        // than the block's buttons.
        if (const std::optional<QUrl> url = openableURL(action.url)) {
            actions.append(QVariantMap{{QStringLiteral("text"), action.text}, {QStringLiteral("url"), *url}});
        }
    }
    row.insert(QStringLiteral("actions"), actions);
    const std::optional<QUrl> image = block.url ? openableURL(*block.url) : std::nullopt;
    // Without an openable image the value is an invalid QVariant, which QML sees as undefined, not
    // as an empty URL.
    row.insert(QStringLiteral("imageURL"), image ? QVariant(*image) : QVariant());
    const QString alt = block.alt.value_or(QString());
    // An empty alt text gets the same fallback as an absent one.
    row.insert(QStringLiteral("imageLabel"), alt.isEmpty() ? QStringLiteral("Open image") : alt);
    return row;
}

QVariantMap widgetRow(const RoomWidget& widget) {
    QVariantList blocks;
    for (const DashboardBlock& block : widget.blocks) {
        blocks.append(blockRow(block));
    }
    return {
        {QStringLiteral("id"), widget.id},
        {QStringLiteral("title"), widget.title},
        {QStringLiteral("webWidget"), widget.isWebWidget()},
        {QStringLiteral("revision"), widget.revision},
        {QStringLiteral("updatedText"),
         QStringLiteral("Updated ") + formatMessageTimestamp(widget.updated_at)},
        {QStringLiteral("apiDetails"), apiDetailsText(widget.revision)},
        {QStringLiteral("blocks"), blocks},
    };
}

} // namespace pallix
