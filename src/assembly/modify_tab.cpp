// Modify tab: to come.
