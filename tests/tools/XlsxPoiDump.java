// Prints what Apache POI's XSSF (the reader of .xlsx workbooks) reads of a
// file, in PoiDump's lines (every sheet, its cells, widths, pane and bold
// heading), after it has validated each SpreadsheetML part of the package
// against the schema through XMLBeans:
//   CHECKED  part  type              a part validated, and the schema type its
//                                    document was read as (WorksheetDocument, ...)
//   INVALID  part  message           each error the validation reports in it
// The parts are those whose declared content type is a SpreadsheetML one
// (application/vnd.openxmlformats-officedocument.spreadsheetml.*+xml).
// XMLBeans knows no markup compatibility (ECMA-376 Part 3), so each part is
// first read as a reader that knows no later namespace would: the namespaces
// mc:Ignorable names are dropped with their attributes and elements, and
// mc:AlternateContent becomes its mc:Fallback. xml:space, which Excel writes
// on <t> though the schema does not declare it, is dropped too.
// "ERROR<TAB>message" when POI refuses the file.
//
// Needs SpreadsheetML's schema types compiled by XMLBeans first on the class
// path: Debian's poi-ooxml-schemas.jar holds no type system.
import java.io.File;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.InputStream;
import java.io.PrintStream;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

import javax.xml.parsers.DocumentBuilderFactory;

import org.apache.poi.openxml4j.opc.OPCPackage;
import org.apache.poi.openxml4j.opc.PackageAccess;
import org.apache.poi.openxml4j.opc.PackagePart;
import org.apache.poi.openxml4j.util.ZipSecureFile;
import org.apache.poi.xssf.usermodel.XSSFWorkbook;
import org.apache.xmlbeans.SchemaType;
import org.apache.xmlbeans.XmlCursor;
import org.apache.xmlbeans.XmlError;
import org.apache.xmlbeans.XmlObject;
import org.apache.xmlbeans.XmlOptions;
import org.w3c.dom.Attr;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.NamedNodeMap;
import org.w3c.dom.Node;

public final class XlsxPoiDump {
    private static final String MC = "http://schemas.openxmlformats.org/markup-compatibility/2006";
    private static final String XML = "http://www.w3.org/XML/1998/namespace";
    private static final String SML_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.";

    public static void main(String[] args) throws Exception {
        PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), false, "UTF-8");
        // The guard against zip bombs refuses parts that deflate very well,
        // as long runs of one text do.
        ZipSecureFile.setMinInflateRatio(0.0001);
        OPCPackage pack = null;
        try {
            pack = OPCPackage.open(new File(args[0]), PackageAccess.READ);
            validate(pack, out);
            // Not closed: closing the workbook would close the package, which
            // for a package opened to read means reverting it, done below.
            XSSFWorkbook book = new XSSFWorkbook(pack);
            PoiDump.dump(book, book.isDate1904(), out);
        } catch (Exception | LinkageError error) {
            out.println("ERROR\t" + PoiDump.escape(String.valueOf(error.getMessage()).split("\n")[0]));
        } finally {
            if (pack != null) pack.revert();
        }
        out.flush();
    }

    private static void validate(OPCPackage pack, PrintStream out) throws Exception {
        DocumentBuilderFactory factory = DocumentBuilderFactory.newInstance();
        factory.setNamespaceAware(true);
        for (PackagePart part : pack.getParts()) {
            String type = part.getContentType();
            if (!type.startsWith(SML_TYPE) || !type.endsWith("+xml")) continue;
            String name = part.getPartName().getName();
            Document document;
            try (InputStream in = part.getInputStream()) {
                document = factory.newDocumentBuilder().parse(in);
            }
            applyCompatibility(document.getDocumentElement());
            XmlObject object = XmlObject.Factory.parse(document);
            SchemaType schemaType = object.schemaType();
            String javaName = schemaType.getFullJavaName();
            out.println("CHECKED\t" + name + "\t" + javaName.substring(javaName.lastIndexOf('.') + 1));
            if (schemaType.equals(XmlObject.type)) {
                out.println("INVALID\t" + name + "\tno schema type for the root element "
                    + document.getDocumentElement().getLocalName());
                continue;
            }
            List<XmlError> errors = new ArrayList<>();
            object.validate(new XmlOptions().setErrorListener(errors));
            for (XmlError error : errors)
                out.println("INVALID\t" + name + "\t" + PoiDump.escape(error.getMessage()) + where(error));
        }
    }

    // " (at <element>)" of where an error was found, when XMLBeans says.
    private static String where(XmlError error) {
        XmlCursor cursor = error.getCursorLocation();
        if (cursor == null) return "";
        String at = cursor.getName() == null ? "" : " (at " + cursor.getName().getLocalPart() + ")";
        cursor.dispose();
        return at;
    }

    private static void applyCompatibility(Element root) {
        Set<String> ignorable = new HashSet<>();
        ignorable.add(MC);
        collectIgnorable(root, ignorable);
        clean(root, ignorable);
    }

    private static void collectIgnorable(Element element, Set<String> ignorable) {
        String prefixes = element.getAttributeNS(MC, "Ignorable");
        for (String prefix : prefixes.trim().split("\\s+")) {
            if (prefix.isEmpty()) continue;
            String uri = element.lookupNamespaceURI(prefix);
            if (uri != null) ignorable.add(uri);
        }
        for (Node child = element.getFirstChild(); child != null; child = child.getNextSibling())
            if (child instanceof Element) collectIgnorable((Element) child, ignorable);
    }

    private static void clean(Element element, Set<String> ignorable) {
        NamedNodeMap attributes = element.getAttributes();
        for (int i = attributes.getLength() - 1; i >= 0; --i) {
            Attr attribute = (Attr) attributes.item(i);
            String uri = attribute.getNamespaceURI();
            boolean declaration = "http://www.w3.org/2000/xmlns/".equals(uri);
            boolean space = XML.equals(uri) && "space".equals(attribute.getLocalName());
            if (!declaration && (space || (uri != null && ignorable.contains(uri))))
                element.removeAttributeNode(attribute);
        }
        Node child = element.getFirstChild();
        while (child != null) {
            Node next = child.getNextSibling();
            if (child instanceof Element) {
                Element e = (Element) child;
                if (MC.equals(e.getNamespaceURI()) && "AlternateContent".equals(e.getLocalName())) {
                    // Its fallback's children in its place, read by the same rules.
                    List<Node> moved = new ArrayList<>();
                    for (Node f = e.getFirstChild(); f != null; f = f.getNextSibling()) {
                        if (!(f instanceof Element) || !MC.equals(f.getNamespaceURI())
                            || !"Fallback".equals(f.getLocalName()))
                            continue;
                        while (f.getFirstChild() != null) moved.add(element.insertBefore(f.getFirstChild(), e));
                    }
                    element.removeChild(e);
                    for (Node m : moved)
                        if (m instanceof Element) clean((Element) m, ignorable);
                } else if (e.getNamespaceURI() != null && ignorable.contains(e.getNamespaceURI())) {
                    element.removeChild(e);
                } else {
                    clean(e, ignorable);
                }
            }
            child = next;
        }
    }
}
