"""Fixtures: the development service, the program, a recording browser (tests/e2e/conftest.py gives
each test a fresh session)."""

import shutil

import pytest

import client
from scene import VIEWER, Browser, Program, Service, authenticated, screens_in_order, settings_text


@pytest.fixture
def browser():
    recorder = Browser()
    yield recorder
    shutil.rmtree(recorder.folder, ignore_errors=True)


@pytest.fixture
def service_factory():
    started = []

    def make(**config):
        service = Service(**config)
        started.append(service)
        return service
    yield make
    for service in started:
        service.stop()


@pytest.fixture
def service(service_factory):
    return service_factory()


@pytest.fixture
def program_factory():
    started = []

    def make(service):
        program = Program(service)
        started.append(program)
        return program
    yield make
    for program in started:
        program.stop()


@pytest.fixture
def logged_in(service, program_factory):
    """The program, logged in automatically with the viewer account, its feed authenticated."""
    client.write_settings(settings_text(username=VIEWER[0], password=VIEWER[1], auto="on"))
    program = program_factory(service)
    program.wait_for_displays([screens_in_order()[0]])
    service.wait_for(authenticated, message="the feed did not authenticate")
    return program
