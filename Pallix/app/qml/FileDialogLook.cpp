#include "FileDialogLook.h"

#include "controls/qml/Theme.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace pallix {

namespace {

QQuickItem* findNamed(QQuickItem* root, const QString& name) {
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name) {
            return child;
        }
        if (QQuickItem* found = findNamed(child, name)) {
            return found;
        }
    }
    return nullptr;
}

template <typename Visit> void forEachItem(QQuickItem* root, const Visit& visit) {
    visit(root);
    for (QQuickItem* child : root->childItems()) {
        forEachItem(child, visit);
    }
}

// The value of the combo box's "WidestText" width policy.
constexpr int widestText = 1;

} // namespace

QQuickItem* FileDialogLook::openDialog(QQuickWindow* window) {
    if (!window) {
        return nullptr;
    }
    for (QQuickItem* layer : window->contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay")) {
            continue;
        }
        for (QQuickItem* popup : layer->childItems()) {
            if (popup->isVisible() && findNamed(popup, QStringLiteral("fileDialogListView"))) {
                return popup;
            }
        }
    }
    return nullptr;
}

void FileDialogLook::dress(QQuickWindow* window) const {
    QQuickItem* dialog = openDialog(window);
    if (!dialog) {
        return;
    }
    const PaletteColors* colors = Theme::instance()->palette();
    // The chosen row is tinted, not filled with the accent: its text stays in the text colour.
    if (auto* palette = dialog->property("palette").value<QObject*>()) {
        palette->setProperty("highlightedText", colors->text);
    }
    forEachItem(dialog, [colors](QQuickItem* item) {
        if (item->inherits("QQuickFolderBreadcrumbBar")) {
            if (auto* background = item->property("background").value<QQuickItem*>()) {
                background->setProperty("color", colors->well);
            }
            // The bar draws its frame and the arrows between folders in the button colour.
            if (auto* palette = item->property("palette").value<QObject*>()) {
                palette->setProperty("button", colors->strongLine);
                palette->setProperty("buttonText", colors->text);
            }
        } else if (item->inherits("QQuickComboBox")) {
            // As wide as its longest filter: the dialog grows to show it whole.
            item->setProperty("implicitContentWidthPolicy", widestText);
        }
    });
}

} // namespace pallix
