object Probe: TWrongValueKind
  ClientWidth = '602'
end
