"""The reference schema's roles against the real server: every method runs under the role
its side is given, and each role is refused what its side does not need."""

import contextlib

import methods
import pandas
import pytest
from conftest import query
from methods import READERS

import gateways
from pgserver import sqlstate

CLASSES = {name: getattr(gateways, name) for name in methods.CLASSES}
INSUFFICIENT_PRIVILEGE = "42501"
SIDES = ("reporting", "counting", "configuring")


@pytest.fixture(scope="module")
def as_role(database, database_url):
    """A host database object per role: the owner's own login, each connection set to
    that role from its start, so no role needs a login or password of its own. Where the
    owner may not take a role yet, it is granted it for the module's run."""
    from models.db import Database

    granted = []
    with database.engine.connect().execution_options(isolation_level="AUTOCOMMIT") as connection:
        for side in SIDES:
            role = f"gateways_{side}"
            if not connection.exec_driver_sql(f"select pg_has_role(current_user, '{role}', 'MEMBER')").scalar():
                connection.exec_driver_sql(f"grant {role} to current_user")
                granted.append(role)
    opened = {side: Database(database_url, connect_args={"options": f"-c role=gateways_{side}"}) for side in SIDES}
    yield opened
    for db in opened.values():
        db.dispose()
    with database.engine.connect().execution_options(isolation_level="AUTOCOMMIT") as connection:
        for role in granted:
            connection.exec_driver_sql(f"revoke {role} from current_user")


def same(left, right):
    if isinstance(left, pandas.DataFrame):
        pandas.testing.assert_frame_equal(left, right)
    else:
        assert left == right


@contextlib.contextmanager
def refused():
    with pytest.raises(Exception) as raised:
        yield
    assert sqlstate(raised.value) == INSUFFICIENT_PRIVILEGE, raised.value


def counters(db):
    return query(db, "select mid_id, processor, used_dtc, used_lptc from processing.cap order by 1, 2")


@pytest.mark.parametrize("method", READERS, ids=lambda m: m.label)
def test_every_reading_method_answers_under_the_reporting_role_as_under_the_owner(seeded, as_role, method):
    same(method.call(CLASSES, as_role["reporting"]), method.call(CLASSES, seeded))


def test_counting_role_counts(seeded, as_role):
    CLASSES["CapReport"](as_role["counting"]).increment_transaction_counts(1, "nmi", 1, True)
    assert counters(seeded) == [(1, "nmi", 1, 1), (1, "stripe", 1, 1), (2, "nmi", 0, 0)]


def test_configuring_role_disables(seeded, as_role):
    CLASSES["GatewaySettings"](as_role["configuring"]).disable(1, [2])
    flags = query(seeded, "select gateway_id, crm_id, enabled from ui_54407332_clients.gateway_settings order by 1, 2")
    assert flags == [(1, 1, True), (1, 2, True), (2, 1, False)]


class TestRefused:
    def test_reporting_role_cannot_count_or_configure(self, seeded, as_role):
        with refused():
            CLASSES["CapReport"](as_role["reporting"]).increment_transaction_counts(1, "nmi", 1, True)
        with refused():
            CLASSES["GatewaySettings"](as_role["reporting"]).disable(1, [2])
        assert counters(seeded)[0] == (1, "nmi", 0, 0)

    def test_counting_role_cannot_configure_or_read_orders_or_settings(self, seeded, as_role):
        counting = as_role["counting"]
        with refused():
            CLASSES["GatewaySettings"](counting).disable(1, [2])
        with refused():
            CLASSES["GatewaySettings"](counting).cap_report(1)
        with refused():
            CLASSES["GatewaySettings"](counting).get_exploded()
        with refused():
            CLASSES["CapReport"](counting).get_alert_level()  # the cap table's other columns

    def test_configuring_role_cannot_count_or_read_orders(self, seeded, as_role):
        configuring = as_role["configuring"]
        with refused():
            CLASSES["CapReport"](configuring).increment_transaction_counts(1, "nmi", 1, True)
        with refused():
            CLASSES["GatewaySettings"](configuring).cap_limits(1)
        assert query(seeded, "select count(*) from ui_54407332_clients.gateway_settings where not enabled") == [(0,)]
