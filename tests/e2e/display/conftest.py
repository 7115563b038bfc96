import pytest

import client


@pytest.fixture(autouse=True)
def fresh_session():
    client.stop_every_instance()
    client.write_settings("")
    yield
    client.stop_every_instance()
