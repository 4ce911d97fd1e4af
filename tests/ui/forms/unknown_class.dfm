object Probe: TUnknownClass
  object Edit1: TEdit
  end
end
