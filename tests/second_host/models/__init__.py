"""A second host, written from docs/host.md alone: SQLAlchemy 2 and psycopg 3, nothing
shared with host/models/. The tests run every method on it and on ours and compare."""
