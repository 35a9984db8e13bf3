'''The desktop portal's file chooser, as far as Qt's portal dialogs use it.

Each request answers with a fixed request handle; the test emits that request's Response itself once
the dialog listens for it.
'''

import dbus

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.FileChooser'
SYSTEM_BUS = False

HANDLE = '/org/freedesktop/portal/desktop/request/1_1/pallix'


def load(mock, _parameters):
    mock.requests = []
    # Each request is kept as "method|title|multiple or single|number of filters" for the test to read.
    record = ('self.requests.append("%s|%s|%s|%d" % (NAME, args[1], '
              '"multiple" if args[2].get("multiple", False) else "single", len(args[2].get("filters", []))))')
    mock.AddProperties(MAIN_IFACE, {'version': dbus.UInt32(3)})
    mock.AddMethods(MAIN_IFACE, [
        ('OpenFile', 'ssa{sv}', 'o', record.replace('NAME', '"OpenFile"') + f'; ret = dbus.ObjectPath("{HANDLE}")'),
        ('SaveFile', 'ssa{sv}', 'o', record.replace('NAME', '"SaveFile"') + f'; ret = dbus.ObjectPath("{HANDLE}")'),
        ('Requests', '', 'as', 'ret = self.requests'),
    ])
