import pytest

import client


def pytest_addoption(parser):
    parser.addoption("--shard", default=None, metavar="I/N",
                     help="run only the I-th of N shares of the tests (1-based), so that N desktops share them")


def pytest_collection_modifyitems(config, items):
    shard = config.getoption("--shard")
    if not shard:
        return
    index, count = (int(part) for part in shard.split("/"))
    if not 1 <= index <= count:
        raise pytest.UsageError(f"--shard {shard}: want I/N with 1 <= I <= N")
    kept = [item for position, item in enumerate(items) if position % count == index - 1]
    config.hook.pytest_deselected(items=[item for item in items if item not in kept])
    items[:] = kept


@pytest.fixture(autouse=True)
def fresh_session():
    """Every test starts with no instance of the program of this desktop running and no settings, and
    leaves none behind."""
    client.stop_every_instance()
    client.write_settings("")
    yield
    client.stop_every_instance()
