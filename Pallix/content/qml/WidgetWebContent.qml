import QtQuick
import QtWebEngine
import Pallix

// The sandboxed page of a web widget: a web view with a profile of its own that keeps nothing on
// disk, showing an empty outer page whose one frame runs the widget's HTML with scripts only. Every
// navigation but the page's own load and its frame's document is refused; windows, downloads,
// permissions, file pickers and the context menu are all refused too, and no request reaches this
// computer or the local network.
Item {
    id: content
    // The outer page (built by UrlWidgetModel.pageHtml); loaded again only when it changes.
    property string page
    property string loadedPage
    // The address the profile's page server gave the current page: the one main-frame load allowed.
    property url ownPageURL
    readonly property alias view: web
    // Requests of the page leave only for hosts outside this computer and the local network; a
    // profile the guard could not take loads nothing.
    readonly property bool guarded: WebWidgetGuard.protect(profile)

    function show() {
        if (!guarded || page === loadedPage)
            return
        loadedPage = page
        ownPageURL = WebWidgetGuard.publish(profile, page)
        web.url = ownPageURL
    }
    onPageChanged: show()
    Component.onCompleted: show()
    Component.onDestruction: web.stop()

    WebEngineProfile {
        id: profile
        // No storage name: off the record, cookies and storage in memory and gone with the view.
        offTheRecord: true
        httpCacheType: WebEngineProfile.MemoryHttpCache
        persistentCookiesPolicy: WebEngineProfile.NoPersistentCookies
        spellCheckEnabled: false
        onDownloadRequested: download => download.cancel()
    }

    WebEngineView {
        id: web
        anchors.fill: parent
        profile: profile
        backgroundColor: "transparent"
        settings.javascriptCanOpenWindows: false
        settings.javascriptCanAccessClipboard: false
        settings.javascriptCanPaste: false
        settings.localContentCanAccessFileUrls: false
        settings.localContentCanAccessRemoteUrls: false
        settings.pluginsEnabled: false
        settings.pdfViewerEnabled: false
        settings.screenCaptureEnabled: false
        settings.allowWindowActivationFromJavaScript: false
        settings.webRTCPublicInterfacesOnly: true
        settings.allowRunningInsecureContent: false
        settings.focusOnNavigationEnabled: false

        onNavigationRequested: request => {
            const url = request.url.toString()
            if (request.isMainFrame && url === content.ownPageURL.toString())
                return
            if (url !== "about:blank" && url !== "about:srcdoc")
                request.reject()
        }
        onNewWindowRequested: request => { /* not opened: the request is dropped */ }
        onFeaturePermissionRequested: (origin, feature) => web.grantFeaturePermission(origin, feature, false)
        onFileDialogRequested: request => {
            request.accepted = true
            request.dialogReject()
        }
        onContextMenuRequested: request => { request.accepted = true }
        onJavaScriptDialogRequested: request => {
            request.accepted = true
            request.dialogReject()
        }
        onAuthenticationDialogRequested: request => {
            request.accepted = true
            request.dialogReject()
        }
        onColorDialogRequested: request => {
            request.accepted = true
            request.dialogReject()
        }
        onSelectClientCertificate: selection => selection.selectNone()
    }
}
