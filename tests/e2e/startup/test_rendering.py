"""How the program draws: chosen once at start-up by the machine, overridden by the environment or the
settings file, said in one line of standard error, and followed by the web process."""

import os

import pytest

import client
import desktop
import processes


def web_process_threads(program_pid: int) -> list[str]:
    """The thread names of the program's web process, once it is there."""
    def find():
        for pid in processes.all_pids():
            if processes.parent(pid) == program_pid and (processes.command_name(pid) or "").startswith("WebKitWebProces"):
                tasks = f"/proc/{pid}/task"
                return [open(f"{tasks}/{tid}/comm").read().strip() for tid in os.listdir(tasks)]
        return None
    return desktop.wait_until(find, timeout=30, message="no web process")


@pytest.mark.parametrize("environment, setting, line", [
    ("software", "gl", "quillorbit: drawing without GL (QUILLORBIT_RENDERING=software)"),
    ("gl", "software", "quillorbit: drawing with GL (QUILLORBIT_RENDERING=gl)"),
    (None, "gl", "quillorbit: drawing with GL (rendering=gl in settings.ini)"),
    (None, "software", "quillorbit: drawing without GL (rendering=software in settings.ini)"),
])
def test_the_choice_is_overridden_said_once_and_followed(environment, setting, line):
    client.write_settings(f"[Quillorbit]\nrendering={setting}\n")
    env = {"QUILLORBIT_RENDERING": environment} if environment else {}
    program = client.Client(env=env)
    try:
        program.login_window()
        # The login page is drawn by then: with GL, through llvmpipe's threads on a machine without a
        # GPU (or the GPU's driver); without GL, by no GL at all.
        threads = web_process_threads(program.pid)
        lines = [l for l in program.stderr().splitlines() if l.startswith("quillorbit: drawing ")]
        assert lines == [line]
        if "without GL" in line:
            desktop.stays_false(lambda: [t for t in web_process_threads(program.pid) if t.startswith("llvmpipe")],
                                timeout=2, message="the web process draws through GL")
        elif not os.path.exists("/dev/dri"):
            desktop.wait_until(lambda: any(t.startswith("llvmpipe") for t in web_process_threads(program.pid)),
                               timeout=30, message=f"the web process draws without GL: {threads}")
    finally:
        program.stop()
