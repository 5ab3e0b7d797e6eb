# A file manager on the session bus for the opener's tests: owns org.freedesktop.FileManager1 and appends
# each ShowItems request to the file named by its argument, one URI a line, then "startup=" and the id.
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

INTERFACE = "org.freedesktop.FileManager1"


class FileManager(dbus.service.Object):
    @dbus.service.method(INTERFACE, in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        with open(sys.argv[1], "ab") as record:
            for uri in uris:
                record.write(uri.encode("utf-8") + b"\n")
            record.write(b"startup=" + startup_id.encode("utf-8") + b"\n")


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
# The object first: a request queued while the bus started this program arrives as soon as the name is ours.
manager = FileManager(bus, "/org/freedesktop/FileManager1")
name = dbus.service.BusName(INTERFACE, bus)
GLib.MainLoop().run()
