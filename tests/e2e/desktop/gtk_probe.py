"""A small GTK 3 program for the desktop's own checks: prints what GDK sees of the monitors, shows a
notification icon and prints what reaches it, one line each, until its standard input closes.

    monitor NAME X Y WIDTH HEIGHT primary|-
    icon EMBEDDED X Y WIDTH HEIGHT      (once the icon is embedded and sized, or after 15 s;
                                         again each time it moves)
    press 2BUTTON_PRESS 1               (each button press on the icon)
    popup-menu 3
    see-through mapped                  (with --see-through, once show_see_through's windows are
                                         on the screen)
"""

import sys
import warnings

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

# GtkStatusIcon is deprecated in GTK 3 but is what speaks the X11 tray protocol.
warnings.simplefilter("ignore", DeprecationWarning)


def say(*words):
    print(*words, flush=True)


def show_see_through():
    """An opaque blue window at 50,50 (300 by 300) with a half-transparent red one over it at
    100,100 (200 by 200), both undecorated."""
    css = Gtk.CssProvider()
    css.load_from_data(b"window.blue { background-color: #0000ff; }"
                       b"window.see-through { background-color: rgba(255, 0, 0, 0.5); }")
    Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css,
                                             Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    mapped = set()

    def window(name, x, y, size, rgba):
        shown = Gtk.Window(title=name)
        shown.get_style_context().add_class(name)
        shown.set_decorated(False)
        if rgba:
            shown.set_visual(shown.get_screen().get_rgba_visual())
            shown.set_keep_above(True)
        shown.set_default_size(size, size)
        shown.move(x, y)

        def did_map(*_):
            mapped.add(name)
            if len(mapped) == 2:
                say("see-through", "mapped")
        shown.connect("map-event", did_map)
        shown.show_all()
        return shown

    return [window("blue", 50, 50, 300, False), window("see-through", 100, 100, 200, True)]


def main():
    display = Gdk.Display.get_default()
    for index in range(display.get_n_monitors()):
        monitor = display.get_monitor(index)
        area = monitor.get_geometry()
        say("monitor", monitor.get_model(), area.x, area.y, area.width, area.height,
            "primary" if monitor.is_primary() else "-")

    icon = Gtk.StatusIcon.new_from_icon_name("dialog-information")
    icon.set_tooltip_text("probe")
    icon.connect("button-press-event",
                 lambda _, event: say("press", event.type.value_name.replace("GDK_", ""),
                                      event.button))
    icon.connect("popup-menu", lambda _, button, time: say("popup-menu", button))

    started = GLib.get_monotonic_time()
    reported = []

    def report_icon():
        embedded = icon.is_embedded()
        _, _, area, _ = icon.get_geometry()
        # The tray embeds the icon at 1 by 1 and gives it its size afterwards.
        if (not embedded or area.width <= 1) and GLib.get_monotonic_time() - started < 15_000_000:
            return True
        # The tray may still move the icon while it settles: each new place is told again.
        line = ["embedded" if embedded else "not-embedded", area.x, area.y, area.width, area.height]
        if line != reported:
            reported[:] = line
            say("icon", *line)
        return True

    GLib.timeout_add(50, report_icon)

    if "--see-through" in sys.argv[1:]:
        show_see_through()

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, lambda *_: Gtk.main_quit())
    Gtk.main()


if __name__ == "__main__":
    main()
