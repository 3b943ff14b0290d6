"""The one setting the module reads: hours between the clock and the business day."""

timeOffset = 0
