"""Login sessions (named by the session cookie) and the feed tokens issued to them."""

import hmac
import secrets


class Sessions:
    def __init__(self, accounts):
        self._accounts = accounts
        self._sessions = {}  # session id -> username
        self._tokens = {}  # feed token -> session id
        self.qrcode_shown = {}  # username -> whether the room's QR code is shown

    def check_password(self, username, password):
        """The account when the name and password match one, else None."""
        account = self._accounts.get(username)
        # Compare against something even for an unknown name, so both refusals take the same path.
        expected = account.password if account else "\0"
        if hmac.compare_digest(password.encode("utf-8", "surrogatepass"), expected.encode("utf-8")) and account:
            return account
        return None

    def open(self, account):
        session = secrets.token_urlsafe(24)
        self._sessions[session] = account.username
        return session

    def account(self, session):
        username = self._sessions.get(session) if session else None
        return self._accounts.get(username) if username else None

    def issue_token(self, session):
        token = secrets.token_urlsafe(24)
        self._tokens[token] = session
        return token

    def token_session(self, token):
        return self._tokens.get(token) if isinstance(token, str) else None
