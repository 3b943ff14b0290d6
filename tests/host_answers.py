"""Run in a child interpreter with one host's ``models`` on the path: every method's
answer on the sample data, the writers' by the rows they leave, pickled to stdout."""

import pickle
import sys

import methods
import sqlalchemy

import gateways
from models.db import Database

CALLS = [
    ("GatewaySettings", "get_exploded", ()),
    ("GatewaySettings", "cap_report", (1,)),
    ("GatewaySettings", "cap_report", (2, "2000-01-01")),
    ("GatewaySettings", "mtd_cap_report", (1,)),
    ("GatewaySettings", "today_cap_report", (1,)),
    ("GatewaySettings", "mtd_cascade_report", (1,)),
    ("GatewaySettings", "cap_limits", (3,)),
    ("GatewayNames", "gateway_corp_list", ()),
    ("GatewayNames", "gateway_corp_list", (1,)),
    ("GatewayNames", "update_lists", (1,)),
    ("GatewaySteps", "next_app_step_id", ()),
    ("GatewaySteps", "get_no_cvv_required", (1,)),
    ("GatewaySteps", "get_no_cvv_required", (2, ["step", "mid_id"])),
    ("GatewaySteps", "get_no_cvv_required", (2, "step, gateway_id")),
    ("GatewaySteps", "get_mid_numbers_by_mid_id", ("first mid", "first step")),
    ("GatewaySteps", "get_mid_numbers_by_gateway_id", ("first gateway", 1)),
    ("CapReport", "get_alert_level", ()),
    ("CCTypeCapReport", "get_alert_level", ()),
    ("TrailingCapReport", "get_alert_level", ()),
    ("CapReport", "get_gateway_cap_model", (1,)),
    ("CCTypeCapReport", "get_gateway_cap_model", (1,)),
    ("TrailingCapReport", "get_gateway_cap_model", (1,)),
    ("GatewaySettings", "disable", (2, [12, 13])),
    ("CapReport", "increment_transaction_counts", ("first mid", "nmi", "first step", True)),
]
LEFT = {
    "disable": "select gateway_id, crm_id, enabled from ui_54407332_clients.gateway_settings order by 1, 2",
    "increment_transaction_counts": "select * from processing.cap order by mid_id, step, processor",
}


def every_call():
    """CALLS, then an ordinary call of every method of the declaration they do not call."""
    named = [f"{cls}.{name}(" for cls, name, _ in CALLS]
    return CALLS + [(m.cls, m.name, m.args) for m in methods.uncalled(named)]


def answers(db, url):
    """[((class, method, arguments), answer)] of every call, in order."""
    with sqlalchemy.create_engine(url).connect() as connection:
        first = connection.exec_driver_sql(
            "select mid_id, step, gateway_id from ui_54407332_clients.steps"
            " where crm_id = 1 order by app_step_id limit 1"
        ).one()
        named = {"first mid": first[0], "first step": first[1], "first gateway": first[2]}
        found = []
        for cls, name, args in every_call():
            args = tuple(named.get(a, a) if isinstance(a, str) else a for a in args)
            answer = getattr(getattr(gateways, cls)(db), name)(*args)
            if name in LEFT:
                answer = connection.exec_driver_sql(LEFT[name]).all()
                answer = [tuple(row) for row in answer]
            found.append(((cls, name, args), answer))
    return found


def main(url):
    sys.stdout.buffer.write(pickle.dumps(answers(Database(url), url)))


if __name__ == "__main__":
    main(sys.argv[1])
