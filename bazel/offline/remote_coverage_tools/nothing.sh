#!/bin/sh
# A coverage step that has nothing to do.
exit 0
