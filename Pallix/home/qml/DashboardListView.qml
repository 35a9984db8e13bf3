import QtQuick
import Pallix

// A list of the dashboard's rows whose delegates reach the dashboard as
// `(ListView.view as DashboardListView).dashboard`: they cannot see the names around the list.
ListView {
    required property SpaceDashboard dashboard
}
