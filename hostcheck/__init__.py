"""Tries a host's ``models`` package against the contract of docs/host.md.

Loads the reference schema and the sample rows into a scratch database, runs every
method of the six classes through the host and reports, point by point, what holds and
what a host author has to change. ``python -m gateways_hostcheck --help`` says how.
"""
