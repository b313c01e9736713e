#!/bin/sh
# The demo's setup program: run after extraction in the destination folder.
echo "hello: installed into $(pwd)"
