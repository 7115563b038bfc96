"""The service's configuration: accounts, the update answer and feed timing, read from one JSON file."""

import json
from dataclasses import dataclass, field

UPDATE_MODES = ("none", "proposed", "force")
# The display pages the static host can serve: the model page, one that acknowledges and draws nothing,
# one of DOM lines moved by CSS transforms, and two that load the images of image_folder (every case of
# the image route, and a timed run).
DISPLAY_PAGES = ("monitor", "minimal", "lines", "images", "image-bench")


class ConfigError(ValueError):
    pass


@dataclass(frozen=True)
class Account:
    username: str
    password: str
    group: object  # a text or a list of texts, passed to the feed as it stands


@dataclass
class Config:
    accounts: dict = field(default_factory=dict)
    update: str = "none"
    update_message: str = ""
    ping_interval: float = 5.0
    session_cookie: str = "qo_session"
    remember_days: int = 30
    display_page: str = "monitor"
    image_folder: str = ""


def _require(cond, message):
    if not cond:
        raise ConfigError(message)


def parse_config(raw):
    _require(isinstance(raw, dict), "the configuration must be a JSON object")
    config = Config()

    accounts = raw.get("accounts", [])
    _require(isinstance(accounts, list), "accounts must be a list")
    for entry in accounts:
        _require(isinstance(entry, dict), "each account must be an object")
        username = entry.get("username")
        password = entry.get("password")
        group = entry.get("group", "")
        _require(isinstance(username, str) and username, "an account needs a non-empty username")
        _require(isinstance(password, str), f"account {username!r} needs a password text")
        _require(isinstance(group, str) or (isinstance(group, list) and all(isinstance(g, str) for g in group)),
                 f"account {username!r}: group must be a text or a list of texts")
        _require(username not in config.accounts, f"account {username!r} is listed twice")
        config.accounts[username] = Account(username, password, group)

    update = raw.get("update", {})
    _require(isinstance(update, dict), "update must be an object")
    config.update = update.get("update", "none")
    _require(config.update in UPDATE_MODES, f"update.update must be one of {', '.join(UPDATE_MODES)}")
    config.update_message = update.get("message", "")
    _require(isinstance(config.update_message, str), "update.message must be a text")

    interval = raw.get("ping_interval", config.ping_interval)
    _require(isinstance(interval, (int, float)) and not isinstance(interval, bool) and interval > 0,
             "ping_interval must be a positive number of seconds")
    config.ping_interval = float(interval)

    cookie = raw.get("session_cookie", config.session_cookie)
    _require(isinstance(cookie, str) and cookie.isidentifier(), "session_cookie must be a plain name")
    config.session_cookie = cookie

    days = raw.get("remember_days", config.remember_days)
    _require(isinstance(days, int) and not isinstance(days, bool) and days > 0, "remember_days must be a positive integer")
    config.remember_days = days

    config.display_page = raw.get("display_page", config.display_page)
    _require(config.display_page in DISPLAY_PAGES, f"display_page must be one of {', '.join(DISPLAY_PAGES)}")
    config.image_folder = raw.get("image_folder", config.image_folder)
    _require(isinstance(config.image_folder, str), "image_folder must be a path")
    return config


def load_config(path):
    try:
        with open(path, encoding="utf-8") as f:
            raw = json.load(f)
    except (OSError, UnicodeDecodeError, json.JSONDecodeError) as e:
        raise ConfigError(f"cannot read {path}: {e}") from e
    return parse_config(raw)
