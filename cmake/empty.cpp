// placeholder for a folder group that has no sources yet
