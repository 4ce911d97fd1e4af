object Probe: TWrongFieldClass
  object Button1: TImage
  end
end
