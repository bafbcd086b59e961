#!/usr/bin/python3
"""Walks what a screen reader sees of Settings or CounterDemo, on a real AT-SPI bus.

    tools/atspi-walk.py settings    PROGRAM [--display :N]
    tools/atspi-walk.py counterdemo PROGRAM [--display :N]

Starts its own X server (Xvfb), a private D-Bus session with the accessibility bus, then the
program with Qt's accessibility bridge always on, and reads the tree the way an assistive tool
does. It fails (exit 1) when an interactive control has neither a name nor a label (a
labelled-by relation; a combo box, which Qt on Linux names by the text it shows, needs a label
or a name other than that text), and for Settings when the four highlights are not buttons with
their titles inside the photograph, when a popup does not open from its ring, when the interrupt
level box does not read the level its jumper sets, or when the five base address jumpers are
not checked as the typed address sets them; for CounterDemo when a dial or speed bar is missing
or nameless. Exit 77 (a skip for CTest) when a tool is missing.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb import start_xvfb  # noqa: E402

SKIP = 77

# The bindings of Debian 12 mark some calls deprecated whose replacements they do not have yet.
warnings.filterwarnings("ignore", category=DeprecationWarning)

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def skip(why):
    print(f"SKIP: {why}")
    sys.exit(SKIP)


class Session:
    """Xvfb, a D-Bus session with the accessibility bus, and the program; all ended on exit."""

    def __init__(self, display):
        self.display = display
        self.processes = []
        self.tmp = tempfile.mkdtemp(prefix="kx-atspi-")

    def start(self, argv, env, **kw):
        p = subprocess.Popen(argv, env=env, start_new_session=True, **kw)
        self.processes.append(p)
        return p

    def up(self):
        for tool in ("Xvfb", "dbus-daemon"):
            if not shutil.which(tool):
                skip(f"{tool} is not installed")
        if not os.access(BUS_LAUNCHER, os.X_OK):
            skip("at-spi2-core (the accessibility bus) is not installed")
        env = dict(os.environ)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        env["XDG_RUNTIME_DIR"] = self.tmp
        # On a free display of its own unless one was named (tools/xvfb.py).
        try:
            xvfb, self.display = start_xvfb(display=self.display, env=env, start_new_session=True)
        except RuntimeError as e:
            raise SystemExit(str(e))
        self.processes.append(xvfb)
        env["DISPLAY"] = self.display
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env,
                         stdout=subprocess.PIPE, text=True)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        self.start([BUS_LAUNCHER, "--launch-immediately"], env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env = env
        # The AT-SPI library reads these when it is first used.
        os.environ.update({k: env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})

    def program(self, path):
        env = dict(self.env)
        # A simulated card of the program's own: a walk never meets, nor moves, the user's.
        env.update({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1", "QT_QPA_PLATFORM": "xcb",
                    "QT_ENABLE_HIGHDPI_SCALING": "0", "LC_ALL": "C.UTF-8", "KX_ENC8_SIMULATION": "private"})
        return self.start([path], env)

    def down(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


def wait_for(condition, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise SystemExit(f"timed out waiting for {what}")


# ---- The tree ----

def atspi():
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    return Atspi


class Node:
    def __init__(self, acc, path):
        Atspi = atspi()
        self.acc = acc
        self.path = path
        self.role = acc.get_role()
        self.role_name = acc.get_role_name()
        self.name = acc.get_name() or ""
        states = acc.get_state_set()
        self.checked = states.contains(Atspi.StateType.CHECKED)
        self.editable = states.contains(Atspi.StateType.EDITABLE)
        self.focusable = states.contains(Atspi.StateType.FOCUSABLE)
        self.showing = states.contains(Atspi.StateType.SHOWING)

    def __repr__(self):
        return f"{self.role_name} {self.name!r} at {'/'.join(self.path)}"


def walk(acc, path=(), limit=5000):
    out = []
    stack = [(acc, path)]
    while stack and len(out) < limit:
        a, p = stack.pop()
        node = Node(a, p)
        out.append(node)
        n = a.get_child_count()
        for i in reversed(range(n)):
            child = a.get_child_at_index(i)
            if child is not None:
                stack.append((child, p + (f"{node.role_name}:{node.name}",)))
    return out


def interactive_roles():
    R = atspi().Role
    return {R.PUSH_BUTTON, R.CHECK_BOX, R.RADIO_BUTTON, R.TOGGLE_BUTTON, R.COMBO_BOX, R.SLIDER, R.SPIN_BUTTON,
            R.MENU_ITEM, R.CHECK_MENU_ITEM, R.RADIO_MENU_ITEM, R.MENU, R.PAGE_TAB, R.LINK, R.ENTRY,
            R.PASSWORD_TEXT, R.DIAL, R.SCROLL_BAR}


def labels(node):
    """The names of the objects that label node (its labelled-by relations), joined."""
    R = atspi().RelationType
    found = []
    for relation in node.acc.get_relation_set() or []:
        if relation.get_relation_type() != R.LABELLED_BY:
            continue
        for i in range(relation.get_n_targets()):
            target = relation.get_target(i)
            if target is not None and (target.get_name() or "").strip():
                found.append(target.get_name().strip())
    return " ".join(found)


def shown_texts(node):
    """What a combo box shows of itself: its items and the text of its edit part."""
    Atspi = atspi()
    texts = set()
    for n in walk(node.acc, limit=500)[1:]:
        if n.role == Atspi.Role.TEXT:
            texts.add(Atspi.Text.get_text(n.acc, 0, -1) or "")
        elif n.name:
            texts.add(n.name)
    return texts


def spoken_label(node):
    """What a screen reader says a control is. On Linux Qt names a combo box by the text it
    shows ("None"), which says nothing of what the box chooses: a combo box needs a label
    (a labelled-by relation) or a name of its own."""
    label = labels(node)
    if label:
        return label
    if node.role == atspi().Role.COMBO_BOX and node.name in shown_texts(node):
        return ""
    return node.name.strip()


def unnamed_controls(nodes):
    roles = interactive_roles()
    R = atspi().Role
    # A scroll bar that takes no focus belongs to the named text it scrolls, which the keyboard
    # scrolls; screen readers do not stop on it.
    return [n for n in nodes
            if ((n.role in roles and (n.role != R.SCROLL_BAR or n.focusable))
                or (n.role == R.TEXT and (n.editable or n.focusable)))
            and not spoken_label(n)]


def application(pid, seconds=30):
    Atspi = atspi()

    def find():
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == pid and app.get_child_count() > 0:
                return app
        return None

    return wait_for(find, seconds, "the program on the accessibility bus")


def named(nodes, role, name):
    return [n for n in nodes if n.role == role and n.name == name]


def action(node, wanted):
    Action = atspi().Action
    for i in range(Action.get_n_actions(node.acc)):
        if Action.get_action_name(node.acc, i).lower() == wanted.lower():
            return Action.do_action(node.acc, i)
    raise SystemExit(f"{node} has no action {wanted}")


def pump(seconds):
    """Lets the AT-SPI library deliver the events that arrived."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not context.iteration(False):
            time.sleep(0.02)


# ---- The programs ----

HIGHLIGHTS = ["IRQ Level", "I/O", "Input", "Base Address"]
BASE_JUMPERS = ["A9 jumper", "A8 jumper", "A7 jumper", "A6 jumper", "A5 jumper"]


def installed_jumpers(address):
    # A jumper is installed (checked) for a 0 bit, A9 first.
    return [not (address >> bit) & 1 for bit in (9, 8, 7, 6, 5)]


def check_settings(app, failures):
    R = atspi().Role
    nodes = walk(app)
    pictures = [n for n in nodes if n.role == R.IMAGE and "photograph" in n.name.lower()]
    if len(pictures) != 1:
        failures.append(f"expected one photograph, found {pictures}")
        return
    picture = pictures[0]
    rings = [Node(picture.acc.get_child_at_index(i), ()) for i in range(picture.acc.get_child_count())]
    missing = [title for title in HIGHLIGHTS if not named(rings, R.PUSH_BUTTON, title)]
    for title in missing:
        failures.append(f"no button {title!r} on the photograph (found {rings})")
    if missing:
        return
    # Open each popup as a screen-reader user would, the ring's press action; HIGHLIGHTS ends
    # with the base address popup, for the jumper checks below.
    unnamed = set()
    for title in HIGHLIGHTS:
        action(named(rings, R.PUSH_BUTTON, title)[0], "Press")
        wait_for(lambda: any(n.role in (R.FRAME, R.WINDOW, R.DIALOG) and n.name == title and n.showing
                             for n in walk(app)), 10, f"the {title} popup")
        nodes = walk(app)
        for n in unnamed_controls(nodes):
            if repr(n) not in unnamed:
                unnamed.add(repr(n))
                failures.append(f"interactive control without a name or label: {n}")
        if title == "IRQ Level":
            check_interrupt_box(app, failures)

    edits = named(nodes, R.TEXT, "Base address (hex)")
    if len(edits) != 1:
        failures.append(f"expected one base address box, found {edits}")
        return
    # What a listener hears: the jumpers announce their changes.
    heard = []
    listener = atspi().EventListener.new(lambda e: heard.append((e.source.get_name(), bool(e.detail1))))
    listener.register("object:state-changed:checked")
    before = installed_jumpers(0x300)
    for typed in ("2A0", "300", "3E0"):
        heard.clear()
        atspi().EditableText.set_text_contents(edits[0].acc, typed)
        want = installed_jumpers(int(typed, 16))

        def states():
            nodes = walk(app)
            found = [named(nodes, R.CHECK_BOX, name) for name in BASE_JUMPERS]
            return [f[0].checked if len(f) == 1 else None for f in found]

        got = states()
        end = time.monotonic() + 5
        while got != want and time.monotonic() < end:
            time.sleep(0.1)
            got = states()
        if got != want:
            failures.append(f"address {typed}: jumpers A9..A5 checked {got}, expected {want}")
        else:
            print(f"address {typed}: jumpers A9..A5 checked {got}")
        changed = {(name, now) for name, was, now in zip(BASE_JUMPERS, before, want) if was != now}
        pump(0.5)
        print(f"address {typed}: announced {sorted(set(heard))}")
        if not changed <= set(heard):
            failures.append(f"address {typed}: announced {sorted(set(heard))}, expected at least {sorted(changed)}")
        before = want
    listener.deregister("object:state-changed:checked")


def check_interrupt_box(app, failures):
    """The interrupt level box says what it chooses and which level is chosen: a jumper closed
    through its toggle action shows as the box's level, under the box's label."""
    R = atspi().Role

    def box():
        found = [n for n in walk(app) if n.role == R.COMBO_BOX and "interrupt level" in spoken_label(n).lower()]
        return found[0] if len(found) == 1 else None

    if box() is None:
        failures.append("no combo box labelled 'Interrupt level' in the IRQ Level popup")
        return
    jumper = named(walk(app), R.CHECK_BOX, "IRQ5 jumper")
    if len(jumper) != 1:
        failures.append(f"expected one 'IRQ5 jumper', found {jumper}")
        return
    action(jumper[0], "Toggle")
    end = time.monotonic() + 5
    while (b := box()) is not None and b.name != "IRQ5" and time.monotonic() < end:
        time.sleep(0.1)
    if b is None or b.name != "IRQ5":
        failures.append(f"IRQ5 jumper closed: the interrupt box reads {b}, expected 'IRQ5'")
    else:
        print(f"interrupt box: labelled {spoken_label(b)!r}, reads {b.name!r}")


def check_counterdemo(app, failures):
    R = atspi().Role
    nodes = walk(app)
    for n in unnamed_controls(nodes):
        failures.append(f"interactive control without a name or label: {n}")
    for ch in range(8):
        for role, name in ((R.DIAL, f"Channel {ch} position"), (R.PROGRESS_BAR, f"Channel {ch} speed, R.P.M."),
                           (R.TEXT, f"Channel {ch} Current Reading"),
                           # On Linux a combo box is named by its text; its edit part carries the name.
                           (R.TEXT, f"Channel {ch} Multiplier"),
                           (R.SLIDER, f"Channel {ch} Max RPM")):
            if len(named(nodes, role, name)) != 1:
                failures.append(f"expected one {role.value_nick} {name!r}")
    if not [n for n in nodes if n.role == R.LABEL and n.name.startswith("Flags")]:
        failures.append("no flags label")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("which", choices=["settings", "counterdemo"])
    parser.add_argument("program")
    parser.add_argument("--display", help="the X display to start Xvfb on (default: a free one)")
    parser.add_argument("--dump", action="store_true", help="print every object of the tree")
    args = parser.parse_args()
    try:
        atspi()
    except (ImportError, ValueError) as e:
        skip(f"the AT-SPI Python bindings are missing ({e})")
    if not os.access(args.program, os.X_OK):
        raise SystemExit(f"{args.program} is not an executable")

    session = Session(args.display)
    failures = []
    try:
        session.up()
        program = session.program(args.program)
        app = application(program.pid)
        if args.dump:
            for n in walk(app):
                print(("  " * len(n.path)) + repr(n.role_name), repr(n.name), "checked" if n.checked else "")
        (check_settings if args.which == "settings" else check_counterdemo)(app, failures)
        if program.poll() is not None:
            failures.append(f"the program ended with status {program.returncode}")
    finally:
        session.down()
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print(f"{args.which}: every interactive control is named")


if __name__ == "__main__":
    main()
