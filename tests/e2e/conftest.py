import pytest

import client


@pytest.fixture(autouse=True)
def fresh_session():
    """Every test starts with no instance of the program running and no settings, and leaves none behind."""
    client.stop_every_instance()
    client.write_settings("")
    yield
    client.stop_every_instance()
