# Install rules and the Debian package (being built).
