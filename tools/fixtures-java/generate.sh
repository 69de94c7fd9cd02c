#!/usr/bin/env bash
# Writes the Java-written fixtures into tests/fixtures/: ticket files sealed
# with the Java platform's PBEWithMD5AndDES cipher over XMLEncoder documents,
# and schedule files whose ticket references are sealed layer by layer.
# Needs a JDK (javac, java); the tests only read the committed output.
set -euo pipefail
cd "$(dirname "$0")/../.."
classes=build/fixtures-java
rm -rf "$classes"
mkdir -p "$classes"
javac -encoding UTF-8 -d "$classes" tools/fixtures-java/fixtures/*.java
java -cp "$classes" fixtures.Generate tests/fixtures
